import * as Menu from "@radix-ui/react-dropdown-menu";
import { CircleCheck, ChevronDown } from "lucide-react";
import { forwardRef, type ComponentPropsWithoutRef, type ReactNode } from "react";
import { Button } from "./Button";

export const DropdownMenu = Menu.Root;
export const DropdownMenuTrigger = Menu.Trigger;

// Shown and removed without animation, 4 px from the trigger, on the card surface.
export const DropdownMenuContent = forwardRef<HTMLDivElement, ComponentPropsWithoutRef<typeof Menu.Content>>(
  function DropdownMenuContent({ className, sideOffset = 4, ...rest }, ref) {
    return (
      <Menu.Portal>
        <Menu.Content
          ref={ref}
          sideOffset={sideOffset}
          className={["menu-content", "flat-card", className].filter(Boolean).join(" ")}
          {...rest}
        />
      </Menu.Portal>
    );
  },
);

export const DropdownMenuItem = forwardRef<HTMLDivElement, ComponentPropsWithoutRef<typeof Menu.Item>>(
  function DropdownMenuItem({ className, ...rest }, ref) {
    return <Menu.Item ref={ref} className={["menu-item", className].filter(Boolean).join(" ")} {...rest} />;
  },
);

export function DropdownMenuSeparator() {
  return <Menu.Separator className="menu-separator" />;
}

// An item of a menu of choices: the chosen one carries a check at its end.
export function ChoiceItem({ chosen, onSelect, children }: { chosen: boolean; onSelect: () => void; children: ReactNode }) {
  return (
    <DropdownMenuItem onSelect={onSelect} data-chosen={chosen || undefined}>
      <span className="menu-trigger-label">{children}</span>
      {chosen && <CircleCheck className="menu-check" fill="currentColor" stroke="hsl(var(--popover))" />}
    </DropdownMenuItem>
  );
}

export const MenuTrigger = forwardRef<HTMLButtonElement, ComponentPropsWithoutRef<"button"> & { label: ReactNode }>(
  function MenuTrigger({ label, className, ...rest }, ref) {
    return (
      <Button ref={ref} variant="ghost" className={["menu-trigger", className].filter(Boolean).join(" ")} {...rest}>
        <span className="menu-trigger-label">{label}</span>
        <ChevronDown className="menu-chevron" />
      </Button>
    );
  },
);
