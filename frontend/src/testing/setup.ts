import "@testing-library/jest-dom/vitest";
import "./fake-bridge.js";
import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";

afterEach(() => {
  cleanup();
  localStorage.clear();
  delete window.quillark;
});
