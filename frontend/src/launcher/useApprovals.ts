// The tool call waiting for the user's decision: the newest request the back
// end sent, answered once.
import { useEffect, useState } from "react";
import { onApprovalRequest, respondApproval } from "../api/agent";
import type { ApprovalRequest } from "../api/wire";

export function useApprovals() {
  const [pendingApproval, setPendingApproval] = useState<ApprovalRequest | null>(null);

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
