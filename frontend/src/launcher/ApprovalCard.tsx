import { useEffect, useRef, useState } from "react";
import { Check, ShieldAlert, X } from "lucide-react";
import type { ApprovalRequest } from "../api/wire";
import { Button } from "../components/Button";
import { argumentsJson, pieces, targetsOf } from "./approvalText";

const RISK_STYLE: Record<string, string> = {
  high: "bg-red-500/20 text-red-300 border-red-500/40",
  medium: "bg-yellow-500/20 text-yellow-300 border-yellow-500/40",
};
const NEUTRAL = "bg-white/10 text-white/60 border-white/20";

/** How long a new card's buttons ignore clicks and keys, so an action meant for the last card cannot answer it. */
export const APPROVAL_ARM_MS = 1000;

// Long lines wrap inside the box (spaces keep their room, so padding shows as
// a gap), and nothing runs out of sight to the right.
const WRAP = "[white-space:break-spaces] [overflow-wrap:anywhere]";
// A ring whenever a button has the focus: the first Tab moves the focus there
// by script, which WebKit does not count as :focus-visible.
const RING = "focus:outline-none focus:ring-2 focus:ring-orange-400 focus:ring-offset-2 focus:ring-offset-neutral-900";
// Unarmed buttons look disabled but keep the focus and their place in the Tab
// order; a click or key on them does nothing.
const UNARMED = "aria-disabled:cursor-not-allowed aria-disabled:opacity-40";

/** A text with its hidden characters drawn as escapes, set apart so they cannot pass for typed text. */
function Shown({ text, keep }: { text: string; keep?: string }) {
  return (
    <>
      {pieces(text, keep).map((p, i) =>
        p.escaped ? (
          <span key={i} data-escape className="rounded bg-yellow-500/20 text-yellow-300">
            {p.text}
          </span>
        ) : (
          p.text
        ),
      )}
    </>
  );
}

export function ApprovalCard({
  request,
  onDecision,
}: {
  request: ApprovalRequest;
  onDecision: (requestId: string, approved: boolean) => void;
}) {
  const style = Object.hasOwn(RISK_STYLE, request.risk) ? RISK_STYLE[request.risk] : NEUTRAL;
  const card = useRef<HTMLDivElement>(null);
  const approve = useRef<HTMLButtonElement>(null);
  // Each request the card shows arms its buttons anew after a pause.
  const [armedFor, setArmedFor] = useState<ApprovalRequest | null>(null);
  const armed = armedFor === request;
  useEffect(() => {
    const timer = setTimeout(() => setArmedFor(request), APPROVAL_ARM_MS);
    return () => clearTimeout(timer);
  }, [request]);
  const decide = (approved: boolean) => {
    if (armed) onDecision(request.id, approved);
  };
  // The card's buttons come first in the Tab order while it waits: the first Tab from outside it
  // goes to Approve, then on in page order. Focus is never moved without a key press, so a
  // stray Enter cannot approve.
  useEffect(() => {
    let entered = false;
    const onKey = (e: KeyboardEvent) => {
      if (entered || e.key !== "Tab" || e.shiftKey || e.altKey || e.ctrlKey || e.metaKey) return;
      entered = true;
      if (card.current?.contains(document.activeElement)) return;
      e.preventDefault();
      approve.current?.focus();
    };
    document.addEventListener("keydown", onKey, true);
    return () => document.removeEventListener("keydown", onKey, true);
  }, [request.id]);
  const targets = targetsOf(request.tool, request.paths);
  return (
    <div ref={card} className="mx-4 my-2 rounded-xl border border-yellow-500/60 bg-neutral-900 p-3" role="alertdialog" aria-label="Approval required">
      <div className="flex items-center justify-between">
        <span className="flex items-center gap-2 text-sm font-medium text-white">
          <ShieldAlert className="h-4 w-4 text-yellow-400" aria-hidden /> Approval required
        </span>
        <span data-testid="risk-pill" data-risk-style={style === NEUTRAL ? "neutral" : request.risk} className={`rounded-full border px-2 py-0.5 text-[11px] ${style}`}>
          {`${request.risk} risk`}
        </span>
      </div>
      <p className="mt-2 text-sm text-white/80">
        Run{" "}
        <span className="font-semibold text-white">
          <Shown text={String(request.tool)} />
        </span>
        ?
      </p>
      {targets.length > 0 && (
        <ul aria-label="Targets" className="mt-2 max-h-28 space-y-0.5 overflow-y-auto text-sm text-white/90">
          {targets.map((t, i) => (
            <li key={i} className={WRAP}>
              <span className="font-semibold text-yellow-300">{t.verb}</span>{" "}
              <span className="font-mono text-[12px]">
                <Shown text={t.path} />
              </span>
            </li>
          ))}
        </ul>
      )}
      <pre className={`mt-2 max-h-28 overflow-auto rounded-lg bg-black/60 p-2 font-mono text-[11px] text-white/70 ${WRAP}`}>
        <Shown text={argumentsJson(request.args)} keep={"\n"} />
      </pre>
      <div className="mt-3 flex gap-2">
        <Button ref={approve} variant="success" className={`flex-1 ${RING} ${UNARMED}`} aria-disabled={!armed} onClick={() => decide(true)}>
          <Check className="h-4 w-4" aria-hidden /> Approve
        </Button>
        <Button variant="danger" className={`flex-1 ${RING} ${UNARMED}`} aria-disabled={!armed} onClick={() => decide(false)}>
          <X className="h-4 w-4" aria-hidden /> Reject
        </Button>
      </div>
    </div>
  );
}
