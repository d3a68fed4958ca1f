import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { isBlank } from "../lib/text";
import { NoProviderNotice } from "./NoProviderNotice";
import { createPromptText, usePromptIs, usePromptValue } from "./promptText";

describe("prompt text", () => {
  it("tells its listeners of each typed change and of every set from outside, until they unsubscribe", () => {
    const p = createPromptText();
    const heard = vi.fn();
    const stop = p.subscribe(heard);
    p.typed("a");
    p.typed("a");
    p.typed("ab");
    expect([p.get(), heard.mock.calls.length, p.outsideSets()]).toEqual(["ab", 2, 0]);
    p.set("ab");
    p.set("");
    expect([p.get(), heard.mock.calls.length, p.outsideSets()]).toEqual(["", 4, 2]);
    stop();
    p.set("x");
    expect(heard).toHaveBeenCalledTimes(4);
  });

  it("renders a reader of the text per change, a reader of one fact only when the fact changes", () => {
    const p = createPromptText();
    let valueRenders = 0;
    let factRenders = 0;
    const value = renderHook(() => {
      valueRenders++;
      return usePromptValue(p);
    });
    const fact = renderHook(() => {
      factRenders++;
      return usePromptIs(p, isBlank);
    });
    const [v0, f0] = [valueRenders, factRenders];
    for (const text of ["h", "he", "hel", "hell", "hello"]) act(() => p.typed(text));
    expect(value.result.current).toBe("hello");
    expect(fact.result.current).toBe(false);
    expect(valueRenders - v0).toBe(5);
    expect(factRenders - f0).toBe(1);
    act(() => p.typed("  "));
    expect(fact.result.current).toBe(true);
    expect(factRenders - f0).toBe(2);
  });
});

describe("NoProviderNotice", () => {
  it("offers the wizard and the settings", () => {
    const onSetUp = vi.fn();
    const onOpenSettings = vi.fn();
    render(<NoProviderNotice onSetUp={onSetUp} onOpenSettings={onOpenSettings} />);
    expect(screen.getByText("No AI provider configured yet")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Set up provider" }));
    expect([onSetUp.mock.calls.length, onOpenSettings.mock.calls.length]).toEqual([1, 0]);
    fireEvent.click(screen.getByRole("button", { name: "Open Settings" }));
    expect([onSetUp.mock.calls.length, onOpenSettings.mock.calls.length]).toEqual([1, 1]);
  });
});
