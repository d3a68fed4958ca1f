import { useEffect, useRef } from "react";
import { Check, ShieldAlert, X } from "lucide-react";
import type { ApprovalRequest } from "../api/wire";
import { Button } from "../components/Button";


const RISK_STYLE: Record<string, string> = {
  high: "bg-red-500/20 text-red-300 border-red-500/40",
  medium: "bg-yellow-500/20 text-yellow-300 border-yellow-500/40",
};
const NEUTRAL = "bg-white/10 text-white/60 border-white/20";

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
        Run <span className="font-semibold text-white">{request.tool}</span>?
      </p>
      <pre className="mt-2 max-h-28 overflow-auto rounded-lg bg-black/60 p-2 font-mono text-[11px] text-white/70">
        {JSON.stringify(request.args ?? {}, null, 2)}
      </pre>
      <div className="mt-3 flex gap-2">
        <Button ref={approve} variant="success" className="flex-1" onClick={() => onDecision(request.id, true)}>
          <Check className="h-4 w-4" aria-hidden /> Approve
        </Button>
        <Button variant="danger" className="flex-1" onClick={() => onDecision(request.id, false)}>
          <X className="h-4 w-4" aria-hidden /> Reject
        </Button>
      </div>
    </div>
  );
}
