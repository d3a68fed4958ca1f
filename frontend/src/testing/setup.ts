import "@testing-library/jest-dom/vitest";
import "./fake-bridge.js";
import { cleanup } from "@testing-library/react";
import { afterEach, vi } from "vitest";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
  localStorage.clear();
  delete window.quillark;
});
