import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../../test/fakeBridge";
import { appStore, initialAppState } from "../store";
import { initials, signInStore } from "./signIn";

const flush = () => new Promise((r) => setTimeout(r, 0));

// A start_desktop_auth that answers when the test says so.
function pendingAuth() {
  let settle!: { resolve: (v: unknown) => void; reject: (e: unknown) => void };
  const fake = installFakeBridge({
    start_desktop_auth: () => new Promise((resolve, reject) => (settle = { resolve, reject })),
    cancel_desktop_auth: () => null,
    fetch_vocabulary: () => ["word"],
    get_user_info: () => Promise.reject("offline"),
    logout_user: () => null,
  });
  return { fake, settle: () => settle };
}

beforeEach(() => {
  appStore.setState(initialAppState());
  signInStore.setState({ signingIn: false, authUrl: null, authError: null });
});

describe("initials", () => {
  it.each([
    ["Ada Lovelace", "AL"],
    ["ada lovelace byron", "AL"],
    ["Ada", "A"],
    ["", ""],
    ["张 三", "张三"],
  ])("%j gives %j", (name, expected) => expect(initials(name)).toBe(expected));
});

describe("browser sign-in", () => {
  it("signs in, refreshes the account and the vocabulary", async () => {
    const { fake, settle } = pendingAuth();
    const done = signInStore.getState().startSignIn();
    expect(signInStore.getState()).toMatchObject({ signingIn: true, authUrl: null, authError: null });
    settle().resolve({ name: "", email: "ada@example.com", image: "" });
    await done;
    await flush();
    expect(appStore.getState().user).toEqual({ name: "ada@example.com", phone: "ada@example.com" });
    expect(fake.calls.map((c) => c.command)).toEqual(["start_desktop_auth", "get_user_info", "fetch_vocabulary"]);
    expect(appStore.getState().vocabSyncTick).toBe(1);
    expect(signInStore.getState().signingIn).toBe(false);
  });

  it("closes quietly when the sign-in was cancelled natively", async () => {
    const { settle } = pendingAuth();
    const done = signInStore.getState().startSignIn();
    settle().reject("cancelled");
    await done;
    expect(signInStore.getState()).toMatchObject({ signingIn: false, authError: null });
  });

  it("keeps the dialog open with any other error", async () => {
    const { settle } = pendingAuth();
    const done = signInStore.getState().startSignIn();
    settle().reject("Login timed out. Please try again.");
    await done;
    expect(signInStore.getState()).toMatchObject({ signingIn: true, authError: "Login timed out. Please try again." });
  });

  it("closes at once on Cancel and ignores the late answer", async () => {
    const { fake, settle } = pendingAuth();
    const done = signInStore.getState().startSignIn();
    signInStore.getState().setAuthUrl("https://example.com/auth/desktop?port=1");
    signInStore.getState().cancelSignIn();
    expect(signInStore.getState()).toMatchObject({ signingIn: false, authUrl: null, authError: null });
    settle().reject("Login timed out. Please try again.");
    await done;
    expect(signInStore.getState()).toMatchObject({ signingIn: false, authError: null });
    expect(fake.calls.map((c) => c.command)).toContain("cancel_desktop_auth");
  });

  it("does not bump the vocabulary when fetching it fails", async () => {
    installFakeBridge({
      start_desktop_auth: () => ({ name: "Ada", email: "a@x", image: "https://x/a.png" }),
      fetch_vocabulary: () => Promise.reject("Not logged in"),
      get_user_info: () => Promise.reject("offline"),
    });
    await signInStore.getState().startSignIn();
    await flush();
    expect(appStore.getState().vocabSyncTick).toBe(0);
    expect(appStore.getState().user).toEqual({ name: "Ada", phone: "a@x", image: "https://x/a.png" });
  });

  it("signs out in the page even when the settings cannot be written", async () => {
    const fake = installFakeBridge({ logout_user: () => Promise.reject("disk full") });
    appStore.getState().setUser({ name: "Ada" });
    await signInStore.getState().signOut();
    expect(appStore.getState().user).toBeNull();
    expect(vi.mocked(fake.api.invoke)).toHaveBeenCalledWith("logout_user", undefined);
  });
});
