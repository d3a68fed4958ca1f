import { act, fireEvent, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ONBOARDING_KEY, useOverlays } from "./useOverlays";

function setup() {
  const fake = createFakeBridge({});
  window.quillark = fake.api;
  const onEscape = vi.fn();
  const { result } = renderHook(() => useOverlays(onEscape));
  return { fake, onEscape, result };
}
const key = (k: string, ctrl = false) => act(() => void fireEvent.keyDown(document, { key: k, ctrlKey: ctrl }));
const open = (r: ReturnType<typeof setup>["result"]) => {
  const c = r.current;
  return { settings: c.showSettings, menu: c.showCommandMenu, workflows: c.showWorkflows, library: c.showLibrary };
};

describe("useOverlays", () => {
  it("opens on the tray's requests and closes one overlay per Escape, settings first", () => {
    const { fake, onEscape, result } = setup();
    act(() => fake.emit("open-settings", null));
    act(() => fake.emit("open-workflows", null));
    act(() => result.current.setShowCommandMenu(true));
    expect(open(result)).toEqual({ settings: true, menu: true, workflows: true, library: false });
    key("Escape");
    expect(open(result)).toEqual({ settings: false, menu: true, workflows: true, library: false });
    key("Escape");
    key("Escape");
    expect(open(result)).toEqual({ settings: false, menu: false, workflows: false, library: false });
    expect(onEscape).not.toHaveBeenCalled();
    key("Escape");
    expect(onEscape).toHaveBeenCalledTimes(1);
  });

  it("Ctrl+K toggles the library and Ctrl+, the command menu, each closing the others", () => {
    const { result } = setup();
    act(() => result.current.setShowWorkflows(true));
    key("k", true);
    expect(open(result)).toEqual({ settings: false, menu: false, workflows: false, library: true });
    key(",", true);
    expect(open(result)).toEqual({ settings: false, menu: true, workflows: false, library: false });
    key(",", true);
    expect(result.current.showCommandMenu).toBe(false);
  });

  it("remembers a completed or skipped onboarding", () => {
    const { result } = setup();
    const rerun = vi.fn();
    act(() => result.current.setShowOnboarding(true));
    act(() => result.current.completeOnboarding(rerun));
    expect([result.current.showOnboarding, localStorage.getItem(ONBOARDING_KEY)]).toEqual([false, "true"]);
    expect(rerun).toHaveBeenCalledTimes(1);
    localStorage.clear();
    act(() => result.current.setShowOnboarding(true));
    act(() => result.current.skipOnboarding());
    expect([result.current.showOnboarding, localStorage.getItem(ONBOARDING_KEY)]).toEqual([false, "true"]);
  });
});
