import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useApprovals } from "./useApprovals";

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
});
