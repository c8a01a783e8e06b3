import { toast } from "sonner";

// The pages report through these three kinds only.
export const notify = {
  error: (text: string) => toast.error(text),
  success: (text: string) => toast.success(text),
  plain: (text: string) => toast(text),
};
