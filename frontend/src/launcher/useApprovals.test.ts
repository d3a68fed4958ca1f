import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { APPROVAL_WAIT_MS, useApprovals } from "./useApprovals";

describe("useApprovals", () => {
  it("shows the newest request, drops non-records, answers once and can be dismissed", () => {
    const fake = createFakeBridge({});
    window.quillark = fake.api;
    const { result, unmount } = renderHook(() => useApprovals(true));
    act(() => fake.emit("approval-request", { id: "a1", tool: "write_file", risk: "medium" }));
    act(() => fake.emit("approval-request", { id: "a2", tool: "run", risk: "high" }));
    act(() => fake.emit("approval-request", 42));
    act(() => fake.emit("approval-request", { tool: "no id" }));
    expect(result.current.pendingApproval?.id).toBe("a2");
    act(() => result.current.decide("a2", true));
    expect(result.current.pendingApproval).toBeNull();
    expect(fake.callsOf("respond_approval").map((c) => c.args)).toEqual([{ requestId: "a2", approved: true }]);
    act(() => fake.emit("approval-request", { id: "a3", tool: "run", risk: "high" }));
    act(() => result.current.dismiss());
    expect(result.current.pendingApproval).toBeNull();
    expect(fake.callsOf("respond_approval")).toHaveLength(1);
    unmount();
    expect(fake.listenerCount("approval-request")).toBe(0);
  });

  it("goes when the back end stops waiting: after its wait has run out, or when the run ends", () => {
    vi.useFakeTimers();
    try {
      const fake = createFakeBridge({});
      window.quillark = fake.api;
      const { result, rerender } = renderHook(({ running }) => useApprovals(running), { initialProps: { running: true } });
      act(() => fake.emit("approval-request", { id: "a1", tool: "write_file", risk: "medium" }));
      act(() => vi.advanceTimersByTime(APPROVAL_WAIT_MS - 1000));
      // A newer request has a wait of its own.
      act(() => fake.emit("approval-request", { id: "a2", tool: "write_file", risk: "medium" }));
      act(() => vi.advanceTimersByTime(1000));
      expect(result.current.pendingApproval?.id).toBe("a2");
      act(() => vi.advanceTimersByTime(APPROVAL_WAIT_MS - 1000));
      expect(result.current.pendingApproval).toBeNull();

      act(() => fake.emit("approval-request", { id: "a3", tool: "write_file", risk: "medium" }));
      rerender({ running: true });
      expect(result.current.pendingApproval?.id).toBe("a3");
      rerender({ running: false });
      expect(result.current.pendingApproval).toBeNull();
      expect(fake.callsOf("respond_approval")).toHaveLength(0);
    } finally {
      vi.useRealTimers();
    }
  });
});
