import { describe, expect, it, vi } from "vitest";
import { act, fireEvent, renderHook, screen, waitFor, within } from "@testing-library/react";
import { PLACEHOLDERS, useRotatingPlaceholder } from "./useRotatingPlaceholder";
import { mountLauncher, readyField } from "../testing/render";

describe("quick actions", () => {
  it("fill the prompt without sending and give it the focus, caret at the end", async () => {
    const fake = mountLauncher();
    const field = await readyField();
    const group = screen.getByRole("group", { name: "Quick actions" });
    expect(within(group).getAllByRole("button").map((b) => b.title)).toEqual(["Chrome", "Note", "Calendar", "Music", "Terminal"]);
    const sent = fake.callsOf("send_prompt").length;
    act(() => field.blur());
    fireEvent.click(within(group).getByRole("button", { name: "Terminal" }));
    expect(field.value).toBe("run shell command ");
    await waitFor(() => expect(field).toHaveFocus());
    expect([field.selectionStart, field.selectionEnd]).toEqual([18, 18]);
    expect(screen.queryByRole("group", { name: "Quick actions" })).toBeNull();
    expect(fake.callsOf("send_prompt")).toHaveLength(sent);
  });

  it("are hidden while an answer is shown", async () => {
    mountLauncher();
    const field = await readyField();
    fireEvent.change(field, { target: { value: "remember to water plants" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await screen.findByText(/Remembered:/);
    expect(field.value).toBe("");
    expect(screen.queryByRole("group", { name: "Quick actions" })).toBeNull();
  });
});

describe("rotating placeholder", () => {
  it("fades every 3,500 ms, moves 200 ms later, wraps after the tenth and restarts when paused", () => {
    vi.useFakeTimers();
    const { result, rerender } = renderHook(({ paused }) => useRotatingPlaceholder(paused), { initialProps: { paused: false } });
    expect(result.current).toEqual({ placeholder: PLACEHOLDERS[0], isFading: false });
    act(() => vi.advanceTimersByTime(3499));
    expect(result.current.isFading).toBe(false);
    act(() => vi.advanceTimersByTime(1));
    expect(result.current).toEqual({ placeholder: PLACEHOLDERS[0], isFading: true });
    act(() => vi.advanceTimersByTime(200));
    expect(result.current).toEqual({ placeholder: "Take a screenshot", isFading: false });
    act(() => vi.advanceTimersByTime(3500 * 9));
    expect(result.current.placeholder).toBe(PLACEHOLDERS[0]);
    act(() => vi.advanceTimersByTime(3700 * 2));
    expect(result.current.placeholder).toBe(PLACEHOLDERS[2]);

    rerender({ paused: true });
    expect(result.current).toEqual({ placeholder: PLACEHOLDERS[0], isFading: false });
    act(() => vi.advanceTimersByTime(20000));
    expect(result.current.placeholder).toBe(PLACEHOLDERS[0]);
    rerender({ paused: false });
    act(() => vi.advanceTimersByTime(3699));
    expect(result.current.placeholder).toBe(PLACEHOLDERS[0]);
    act(() => vi.advanceTimersByTime(1));
    expect(result.current.placeholder).toBe(PLACEHOLDERS[1]);
  });

  it("reaches the prompt field, which shows the first text again once typing pauses it", async () => {
    mountLauncher();
    const field = await readyField();
    fireEvent.change(field, { target: { value: "x" } });
    vi.useFakeTimers();
    act(() => vi.advanceTimersByTime(10000));
    expect(field).toHaveAttribute("placeholder", PLACEHOLDERS[0]);
    fireEvent.change(field, { target: { value: "" } });
    act(() => vi.advanceTimersByTime(3700));
    expect(field).toHaveAttribute("placeholder", "Take a screenshot");
    fireEvent.change(field, { target: { value: "y" } });
    expect(field).toHaveAttribute("placeholder", PLACEHOLDERS[0]);
  });
});
