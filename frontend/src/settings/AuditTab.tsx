import { Check, ScrollText, X } from "lucide-react";
import type { AuditEntry } from "../api/wire";
import { EmptyState, Loading } from "./ui";

export function AuditTab({ rows, loading }: { rows: AuditEntry[]; loading: boolean }) {
  if (loading) return <Loading />;
  if (rows.length === 0) return <EmptyState icon={ScrollText} text="No audit entries yet." />;
  return (
    <ul className="space-y-1" aria-label="Audit log">
      {rows.map((r, i) => (
        <li key={i} className="flex items-center gap-2 rounded-md bg-white/5 px-2 py-1 text-[11px]" data-ok={r.ok}>
          {r.ok ? (
            <Check className="h-3.5 w-3.5 shrink-0 text-emerald-400" aria-label="ok" />
          ) : (
            <X className="h-3.5 w-3.5 shrink-0 text-red-400" aria-label="failed" />
          )}
          <span className="max-w-[9rem] shrink-0 truncate font-mono text-white/85" title={r.tool}>{r.tool}</span>
          <span className="shrink-0 text-white/55">{r.decision}</span>
          <span className="min-w-0 flex-1 truncate text-white/40" title={r.args_summary}>{r.args_summary}</span>
          <span className="shrink-0 text-[10px] text-white/35">{r.timestamp}</span>
        </li>
      ))}
    </ul>
  );
}
