import { create } from "zustand";
import { invoke } from "../../bridge";
import { appStore } from "../store";

interface AuthReply {
  name: string;
  email: string;
  image?: string | null;
}

interface SignInState {
  signingIn: boolean;
  authUrl: string | null;
  authError: string | null;
  setAuthUrl(url: string): void;
  startSignIn(): Promise<void>;
  cancelSignIn(): void;
  signOut(): Promise<void>;
}

export function initials(name: string): string {
  return name
    .split(" ")
    .slice(0, 2)
    .map((part) => Array.from(part)[0] ?? "")
    .join("")
    .toUpperCase();
}

// Each sign-in has its own number; Cancel moves past it, so the late answer
// of a cancelled attempt cannot reopen or change the dialog.
let attempt = 0;

export const signInStore = create<SignInState>()((set, get) => ({
  signingIn: false,
  authUrl: null,
  authError: null,
  setAuthUrl: (url) => set({ authUrl: url }),
  startSignIn: async () => {
    if (get().signingIn) return;
    const mine = ++attempt;
    set({ signingIn: true, authUrl: null, authError: null });
    try {
      const reply = await invoke<AuthReply>("start_desktop_auth");
      // A sign-in that completed after Cancel still stored the account on the
      // native side, so the page shows it too.
      const store = appStore.getState();
      store.setUser({
        name: reply.name ? reply.name : reply.email,
        phone: reply.email,
        ...(typeof reply.image === "string" && reply.image.length > 0 ? { image: reply.image } : {}),
      });
      void store.loadUserInfo();
      invoke("fetch_vocabulary").then(
        () => appStore.getState().bumpVocabSyncTick(),
        () => {
          // The local list stays; the next sign-in fetches again.
        },
      );
      if (mine === attempt) set({ signingIn: false });
    } catch (e) {
      if (mine !== attempt) return;
      if (e === "cancelled") set({ signingIn: false });
      else set({ authError: String(e) });
    }
  },
  cancelSignIn: () => {
    attempt++;
    invoke("cancel_desktop_auth").catch(() => {
      // Nothing is waiting any more; the native wait ends by its time limit.
    });
    set({ signingIn: false, authUrl: null, authError: null });
  },
  signOut: async () => {
    try {
      await invoke("logout_user");
    } catch {
      // The page signs out all the same; the stored sign-in stays for the next start.
    }
    appStore.getState().setUser(null);
  },
}));
