// The tool call waiting for the user's decision: the newest request the back
// end sent, answered once. The card belongs to its request, not to the
// launcher's run: a workflow replay asks beside a prompt run, so the end of
// one run says nothing about another's request. It goes when it is answered,
// when the back end's wait for it has run out, or on a new session.
import { useEffect, useState } from "react";
import { onApprovalRequest, respondApproval } from "../api/agent";
import type { ApprovalRequest } from "../api/wire";

/** How long the back end waits for a decision before it counts the call as refused. */
export const APPROVAL_WAIT_MS = 120_000;

export function useApprovals() {
  const [pendingApproval, setPendingApproval] = useState<ApprovalRequest | null>(null);

  useEffect(() => {
    if (!pendingApproval) return;
    const id = pendingApproval.id;
    const timer = setTimeout(() => setPendingApproval((p) => (p?.id === id ? null : p)), APPROVAL_WAIT_MS);
    return () => clearTimeout(timer);
  }, [pendingApproval]);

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
    setPendingApproval((p) => (p?.id === requestId ? null : p));
  };

  /** Drops the card without answering (a new session). */
  const dismiss = () => setPendingApproval(null);

  return { pendingApproval, decide, dismiss };
}
