import { describe, expect, it, vi } from "vitest";
import { act, renderHook, waitFor } from "@testing-library/react";
import { PERMISSION_POLL_MS, usePermissionStatus } from "./usePermissionStatus";

const NONE = { accessibility: false, screenRecording: false, automation: false };
const ALL = { accessibility: true, screenRecording: true, automation: true };

function setup(active: boolean) {
  const fake = createFakeBridge({ permissions: { ...NONE, automation: true } });
  window.quillark = fake.api;
  const hook = renderHook(({ on }) => usePermissionStatus(on), { initialProps: { on: active } });
  return { fake, ...hook };
}

const flush = () => act(async () => {});

describe("usePermissionStatus", () => {
  it("reads at start, polls every 2,000 ms while active, and stops when inactive or gone", async () => {
    vi.useFakeTimers();
    const { fake, result, rerender, unmount } = setup(true);
    await flush();
    const reads = () => fake.callsOf("check_permissions").length;
    expect(reads()).toBe(1);
    expect(result.current.status).toEqual({ ...NONE, automation: true });

    fake.scenario.permissions = { ...ALL };
    await act(async () => vi.advanceTimersByTime(PERMISSION_POLL_MS));
    expect(reads()).toBe(2);
    expect(result.current.status).toEqual(ALL);

    rerender({ on: false });
    await flush();
    expect(reads()).toBe(3); // once on the change
    await act(async () => vi.advanceTimersByTime(PERMISSION_POLL_MS * 3));
    expect(reads()).toBe(3);

    rerender({ on: true });
    await flush();
    unmount();
    const before = reads();
    await act(async () => vi.advanceTimersByTime(PERMISSION_POLL_MS * 3));
    expect(reads()).toBe(before);
    expect(vi.getTimerCount()).toBe(0);
    expect(fake.focusListenerCount()).toBe(0);
  });

  it("reads again on every focus, also when inactive; a failed read counts as nothing granted", async () => {
    const { fake, result } = setup(false);
    await waitFor(() => expect(result.current.status.automation).toBe(true));
    fake.scenario.permissions = { ...ALL };
    act(() => fake.focus(false));
    act(() => fake.focus(true));
    await waitFor(() => expect(result.current.status).toEqual(ALL));
    fake.setHandler("check_permissions", () => Promise.reject("probe failed"));
    act(() => fake.focus(true));
    await waitFor(() => expect(result.current.status).toEqual(NONE));
    expect(result.current.checking).toBe(false);
  });

  it("request takes the reply, refreshes on failure; openSettings ignores failures", async () => {
    const { fake, result } = setup(false);
    await waitFor(() => expect(result.current.status.automation).toBe(true));
    fake.setHandler("request_permission", () => ({ ...ALL }));
    await act(() => result.current.request("accessibility"));
    expect(fake.callsOf("request_permission")[0].args).toEqual({ kind: "accessibility" });
    expect(result.current.status).toEqual(ALL);

    const reads = fake.callsOf("check_permissions").length;
    fake.setHandler("request_permission", () => Promise.reject("nope"));
    await act(() => result.current.request("screen_recording"));
    expect(fake.callsOf("check_permissions")).toHaveLength(reads + 1);

    fake.setHandler("open_permission_settings", () => Promise.reject("no pane"));
    act(() => result.current.openSettings("screen_recording"));
    await flush();
    expect(fake.callsOf("open_permission_settings")[0].args).toEqual({ kind: "screen_recording" });
  });
});
