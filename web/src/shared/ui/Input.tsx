import { forwardRef, type InputHTMLAttributes } from "react";

export interface InputProps extends InputHTMLAttributes<HTMLInputElement> {
  variant?: "default" | "ghost";
}

export const Input = forwardRef<HTMLInputElement, InputProps>(function Input(
  { variant = "default", className, type = "text", ...rest },
  ref,
) {
  const classes = ["input", `input-${variant}`, className].filter(Boolean).join(" ");
  return <input ref={ref} type={type} className={classes} {...rest} />;
});
