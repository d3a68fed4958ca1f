import "@testing-library/jest-dom/vitest";
import "./fake-bridge.js";
import { cleanup, configure } from "@testing-library/react";
import { afterEach, vi } from "vitest";

// findBy/waitFor wait up to 5 s: start-up takes several renders, and the suite
// shares the machine with the C++ build and tests.
configure({ asyncUtilTimeout: 5000 });

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
  localStorage.clear();
  delete window.quillark;
});
