const PUNCTUATION: Record<string, string> = {
  Minus: "-",
  Equal: "=",
  BracketLeft: "[",
  BracketRight: "]",
  Backslash: "\\",
  Semicolon: ";",
  Quote: "'",
  Backquote: "`",
  Comma: ",",
  Period: ".",
  Slash: "/",
};

export function stripKeyPrefix(part: string): string {
  if (part.startsWith("Key")) return part.slice(3);
  if (part.startsWith("Digit")) return part.slice(5);
  return part;
}

// The key caps of a saved hot-key text.
export function savedHotkeyCaps(hotkey: string): string[] {
  return hotkey.split("+").map((part) => {
    if (part.startsWith("Key") || part.startsWith("Digit")) return stripKeyPrefix(part);
    if (part.startsWith("Numpad")) return `Num${part.slice(6)}`;
    return PUNCTUATION[part] ?? part;
  });
}

export interface KeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

export type RecorderStep =
  | { kind: "cancel" }
  | { kind: "modifiers"; shown: string[] }
  | { kind: "ignore" }
  | { kind: "taken"; hotkey: string; shown: string[] };

// WebKitGTK names the Super key "Super" (code "OSLeft"/"OSRight") and never sets metaKey for
// it, so that key is taken as the Win modifier by its name.
export const SUPER_KEY = "Super";
const MODIFIER_KEYS = new Set(["Control", "Shift", "Alt", "Meta", SUPER_KEY]);

// One key press while the recorder captures.
export function recordKeyPress(e: KeyPress): RecorderStep {
  if (e.key === "Escape") return { kind: "cancel" };
  const held: string[] = [];
  if (e.ctrlKey) held.push("Ctrl");
  if (e.shiftKey) held.push("Shift");
  if (e.altKey) held.push("Alt");
  if (e.metaKey || e.key === SUPER_KEY) held.push("Win");
  if (MODIFIER_KEYS.has(e.key)) return { kind: "modifiers", shown: held };
  if (held.length === 0) return { kind: "ignore" };
  return { kind: "taken", hotkey: [...held, e.code].join("+"), shown: [...held, stripKeyPrefix(e.code)] };
}
