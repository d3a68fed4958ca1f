import { formatCost, formatTokens } from "./prices";

/** The small pill under the prompt: "~1,234 tokens", then "≈ $0.05" when a price is known. */
export function EstimatePill({ tokens, costUsd }: { tokens: number; costUsd: number | null }) {
  return (
    <div className="flex justify-end px-4 pb-1" data-testid="estimate">
      <span className="rounded-full border border-white/10 bg-white/5 px-2 py-0.5 text-[11px] text-white/55">
        ~{formatTokens(tokens)} tokens
        {costUsd !== null && <span className="ml-1.5 text-white/35">≈ {formatCost(costUsd)}</span>}
      </span>
    </div>
  );
}
