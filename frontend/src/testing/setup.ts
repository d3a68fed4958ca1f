import "@testing-library/jest-dom/vitest";
import "./fake-bridge.js";
import contract from "../../../contract/bridge.json";
import { cleanup } from "@testing-library/react";
import { afterEach, vi } from "vitest";

// The fake bridge answers only what the declaration holds.
globalThis.bridgeContract = contract;

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
  localStorage.clear();
  delete window.quillark;
});
