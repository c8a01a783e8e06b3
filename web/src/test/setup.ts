import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach } from "vitest";
import { fakeColourScheme } from "./fakeColourScheme";

// A light platform unless a test switches it.
beforeEach(() => {
  fakeColourScheme(false);
});

afterEach(() => {
  cleanup();
  localStorage.clear();
  document.documentElement.className = "";
  delete window.quillon;
});
