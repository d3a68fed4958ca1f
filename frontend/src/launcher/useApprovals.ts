// The tool call waiting for the user's decision: the newest request the back
// end sent, answered once. A request the back end no longer waits for goes
// from the screen: when the launcher's run ends, or when the back end's wait
// for an answer has run out.
import { useEffect, useRef, useState } from "react";
import { onApprovalRequest, respondApproval } from "../api/agent";
import type { ApprovalRequest } from "../api/wire";

/** How long the back end waits for a decision before it counts the call as refused. */
export const APPROVAL_WAIT_MS = 120_000;

export function useApprovals(running: boolean) {
  const [pendingApproval, setPendingApproval] = useState<ApprovalRequest | null>(null);

  useEffect(() => {
    if (!pendingApproval) return;
    const id = pendingApproval.id;
    const timer = setTimeout(() => setPendingApproval((p) => (p?.id === id ? null : p)), APPROVAL_WAIT_MS);
    return () => clearTimeout(timer);
  }, [pendingApproval]);

  const wasRunning = useRef(running);
  useEffect(() => {
    if (wasRunning.current && !running) setPendingApproval(null);
    wasRunning.current = running;
  }, [running]);

  // Payloads come from outside the page: anything but a record with an id is dropped.
  useEffect(
    () =>
      onApprovalRequest((r) => {
        if (r && typeof r === "object" && typeof r.id === "string") setPendingApproval(r);
      }),
    [],
  );

  const decide = (requestId: string, approved: boolean) => {
    respondApproval(requestId, approved).catch(() => {});
    setPendingApproval(null);
  };

  /** Drops the card without answering (a new session). */
  const dismiss = () => setPendingApproval(null);

  return { pendingApproval, decide, dismiss };
}
