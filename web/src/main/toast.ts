import { toast } from "sonner";

// The pages report through these three kinds only. An error may carry the reason under its
// title, for failures whose cause the user can act on.
export const notify = {
  error: (text: string, detail?: string) => (detail ? toast.error(text, { description: detail }) : toast.error(text)),
  success: (text: string) => toast.success(text),
  plain: (text: string) => toast(text),
};
