import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installTooltips } from "./tooltips";

const tip = () => document.querySelector("[role=tooltip]") as HTMLElement;
const shown = () => !tip().classList.contains("hidden");
const flush = () => new Promise((r) => setTimeout(r, 0));

describe("page tooltips", () => {
  let uninstall: () => void;
  let host: HTMLElement;
  beforeEach(() => {
    document.body.innerHTML = "";
    uninstall = installTooltips();
    host = document.body.appendChild(document.createElement("div"));
  });
  afterEach(() => {
    vi.useRealTimers();
    uninstall();
  });

  it("takes over titles: no native tooltip, an icon button keeps its name", async () => {
    host.innerHTML = '<button id="a" title="Skip setup"><svg></svg></button><button id="b" title="Close">Close now</button>';
    await flush();
    const a = document.getElementById("a")!;
    expect(a.hasAttribute("title")).toBe(false);
    expect(a.getAttribute("data-tip")).toBe("Skip setup");
    expect(a.getAttribute("aria-label")).toBe("Skip setup");
    expect(document.getElementById("b")!.hasAttribute("aria-label")).toBe(false);
    a.setAttribute("title", "Close (Esc)");
    await flush();
    expect(a.getAttribute("data-tip")).toBe("Close (Esc)");
  });

  it.each([
    { name: "a press", end: (b: HTMLElement) => b.dispatchEvent(new Event("pointerdown", { bubbles: true })) },
    { name: "a click that removes the button", end: (b: HTMLElement) => { b.click(); b.remove(); } },
    { name: "the button removed under a still pointer", end: (b: HTMLElement) => b.remove() },
    { name: "a key", end: () => document.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter" })) },
    { name: "leaving the button", end: (b: HTMLElement) => b.dispatchEvent(new MouseEvent("mouseout", { bubbles: true, relatedTarget: document.body })) },
  ])("shows after a moment on hover and goes on $name", async ({ end }) => {
    host.innerHTML = '<div><button id="a" title="Skip setup">x</button></div>';
    await flush();
    vi.useFakeTimers();
    const a = document.getElementById("a")!;
    a.dispatchEvent(new MouseEvent("mouseover", { bubbles: true }));
    vi.advanceTimersByTime(400);
    expect(shown()).toBe(false);
    vi.advanceTimersByTime(200);
    expect(shown()).toBe(true);
    expect(tip().textContent).toBe("Skip setup");
    end(a);
    vi.useRealTimers();
    await flush();
    expect(shown()).toBe(false);
  });
});
