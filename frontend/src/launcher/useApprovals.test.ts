import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { APPROVAL_WAIT_MS, useApprovals } from "./useApprovals";
import { usePromptRun } from "./usePromptRun";

describe("useApprovals", () => {
  it("shows the newest request, drops non-records, answers once and can be dismissed", () => {
    const fake = createFakeBridge({});
    window.quillark = fake.api;
    const { result, unmount } = renderHook(() => useApprovals());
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

  it("goes when the back end stops waiting for it: after its wait has run out", () => {
    vi.useFakeTimers();
    try {
      const fake = createFakeBridge({});
      window.quillark = fake.api;
      const { result } = renderHook(() => useApprovals());
      act(() => fake.emit("approval-request", { id: "a1", tool: "write_file", risk: "medium" }));
      act(() => vi.advanceTimersByTime(APPROVAL_WAIT_MS - 1000));
      // A newer request has a wait of its own.
      act(() => fake.emit("approval-request", { id: "a2", tool: "write_file", risk: "medium" }));
      act(() => vi.advanceTimersByTime(1000));
      expect(result.current.pendingApproval?.id).toBe("a2");
      act(() => vi.advanceTimersByTime(APPROVAL_WAIT_MS - 1000));
      expect(result.current.pendingApproval).toBeNull();
      expect(fake.callsOf("respond_approval")).toHaveLength(0);
    } finally {
      vi.useRealTimers();
    }
  });

  it("belongs to its request: the end of the launcher's own run leaves a replay's card", async () => {
    const fake = createFakeBridge({ answers: { "list files": "Listed." } });
    window.quillark = fake.api;
    fake.hold("send_prompt");
    const { result } = renderHook(() => ({ run: usePromptRun(), approvals: useApprovals() }));
    const hooks = { onStart: () => {}, onAnswer: () => {} };
    let done!: Promise<void>;
    act(() => {
      done = result.current.run.runAgent("list files", hooks);
    });
    expect(result.current.run.running).toBe(true);
    // A workflow replay beside the prompt run asks for its step.
    act(() => fake.emit("approval-request", { id: "appr-7", tool: "write_file", risk: "medium" }));
    act(() => fake.release("send_prompt"));
    await act(() => done);
    expect(result.current.run.running).toBe(false);
    expect(result.current.approvals.pendingApproval?.id).toBe("appr-7");
    // An answer for some other request leaves it too; its own answer removes it.
    act(() => result.current.approvals.decide("appr-3", false));
    expect(result.current.approvals.pendingApproval?.id).toBe("appr-7");
    act(() => result.current.approvals.decide("appr-7", true));
    expect(result.current.approvals.pendingApproval).toBeNull();
    expect(fake.callsOf("respond_approval").map((c) => c.args)).toEqual([
      { requestId: "appr-3", approved: false },
      { requestId: "appr-7", approved: true },
    ]);
  });
});
