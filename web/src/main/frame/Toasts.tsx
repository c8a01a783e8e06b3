import { Toaster } from "sonner";
import { useAppStore } from "../store";

// Newest in front, older ones stacked 8 px higher and 5 % smaller, spread on
// hover; the timer pauses while the page is hidden or hovered.
export function Toasts() {
  const theme = useAppStore((s) => s.theme);
  return (
    <Toaster
      position="bottom-center"
      theme={theme}
      offset={16}
      gap={8}
      visibleToasts={3}
      duration={4000}
      closeButton
      toastOptions={{ className: "toast" }}
    />
  );
}
