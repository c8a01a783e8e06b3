import { act, fireEvent, render, screen } from "@testing-library/react";
import { MotionGlobalConfig } from "motion/react";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../../test/fakeBridge";
import { chooseItem, openMenu } from "../../test/menus";
import { App } from "../App";
import { appStore, initialAppState } from "../store";
import { signInStore } from "./signIn";

vi.mock("../toast", () => ({ notify: { error: vi.fn(), success: vi.fn(), plain: vi.fn() } }));
import { notify } from "../toast";

const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
});
beforeEach(() => {
  appStore.setState(initialAppState());
  signInStore.setState({ signingIn: false, authUrl: null, authError: null });
});

describe("account area and sign-in dialog", () => {
  it("waits for the browser, offers the URL for copying and cancels", async () => {
    const fake = installFakeBridge({
      start_desktop_auth: () => new Promise(() => {}),
      cancel_desktop_auth: () => null,
    });
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    render(<App />);
    await flush();
    fireEvent.click(screen.getByText("Sign in", { selector: ".account-sign-in span" }));
    expect(screen.getByText("Opening browser\u2026")).toBeTruthy();
    expect(document.querySelector(".sign-in-spinner")).not.toBeNull();

    act(() => fake.emit("desktop_auth_url", "https://example.com/auth/desktop?port=40123"));
    expect(screen.getByText("If the browser did not open, copy this URL:")).toBeTruthy();
    fireEvent.click(screen.getByText("https://example.com/auth/desktop?port=40123"));
    expect(writeText).toHaveBeenCalledWith("https://example.com/auth/desktop?port=40123");
    expect(notify.plain).toHaveBeenCalledWith("Copied");

    // Neither the backdrop nor Escape closes it; only Cancel does.
    fireEvent.keyDown(document, { key: "Escape" });
    fireEvent.click(document.querySelector(".modal-backdrop")!);
    expect(screen.getByRole("dialog", { name: "Sign in" })).toBeTruthy();
    fireEvent.click(screen.getByText("Cancel"));
    await flush();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(fake.calls.map((c) => c.command)).toContain("cancel_desktop_auth");
  });

  it("shows a failed sign-in in the dialog", async () => {
    installFakeBridge({ start_desktop_auth: () => Promise.reject("Login timed out. Please try again.") });
    render(<App />);
    fireEvent.click(screen.getByText("Sign in", { selector: ".account-sign-in span" }));
    await flush();
    expect(screen.getByText("Login timed out. Please try again.")).toBeTruthy();
    expect(document.querySelector(".sign-in-error-icon")).not.toBeNull();
  });

  it("shows the signed-in account with its menu and signs out", async () => {
    const fake = installFakeBridge({ logout_user: () => null });
    appStore.getState().setUser({ name: "Ada Lovelace Byron", phone: "ada@example.com" });
    render(<App />);
    expect(document.querySelector(".account-button .avatar-initials")!.textContent).toBe("AL");
    await openMenu(document.querySelector(".account-button")!);
    expect(document.querySelector(".account-menu-phone")!.textContent).toBe("ada@example.com");
    await chooseItem("Sign out");
    await flush();
    expect(fake.calls.map((c) => c.command)).toContain("logout_user");
    expect(appStore.getState().user).toBeNull();
    expect(screen.getByText("Sign in", { selector: ".account-sign-in span" })).toBeTruthy();
  });

  it("opens the settings from the account menu", async () => {
    installFakeBridge({ get_settings: () => ({ hotkey: "x" }) });
    appStore.getState().setUser({ name: "Ada" });
    render(<App />);
    await openMenu(document.querySelector(".account-button")!);
    expect(document.querySelector(".account-menu-phone")!.textContent).toBe("Ada");
    await chooseItem("Settings");
    await flush();
    expect(screen.getByRole("dialog", { name: "Settings" })).toBeTruthy();
  });

  it("shows the e-mail address for an empty name until the service's record replaces it", async () => {
    let answerUserInfo!: (info: unknown) => void;
    installFakeBridge({
      start_desktop_auth: () => ({ name: "", email: "ada@example.com", image: "" }),
      get_user_info: () => new Promise((resolve) => (answerUserInfo = resolve)),
      fetch_vocabulary: () => [],
    });
    render(<App />);
    fireEvent.click(screen.getByText("Sign in", { selector: ".account-sign-in span" }));
    await flush();
    expect(screen.queryByRole("dialog")).toBeNull();
    const name = () => document.querySelector(".account-name")!.textContent;
    const avatar = () => document.querySelector(".account-button .avatar-initials")!.textContent;
    expect(name()).toBe("ada@example.com");
    expect(avatar()).toBe("A");

    // The service knows no name either: the name shown becomes empty, without initials.
    await act(async () => answerUserInfo({ name: "", email: "ada@example.com", image: "" }));
    expect(name()).toBe("");
    expect(avatar()).toBe("");
    expect(appStore.getState().user).toEqual({ name: "", phone: "ada@example.com" });
  });

  it("shows the initials when the account picture cannot be loaded", () => {
    installFakeBridge({});
    appStore.getState().setUser({ name: "Ada Lovelace", image: "https://example.com/gone.png" });
    render(<App />);
    const picture = document.querySelector(".account-button img")!;
    expect(picture.getAttribute("src")).toBe("https://example.com/gone.png");
    fireEvent.error(picture);
    expect(document.querySelector(".account-button .avatar-initials")!.textContent).toBe("AL");
  });
});
