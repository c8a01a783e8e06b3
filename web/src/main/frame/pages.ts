export type PageId = "home" | "history" | "vocabulary";
