import type { ReactNode } from "react";
import { CheckCircle2, TriangleAlert, XCircle } from "lucide-react";

export type NoticeKind = "success" | "error" | "warn";

const STYLES: Record<NoticeKind, string> = {
  success: "border-emerald-500/30 bg-emerald-500/10 text-emerald-200",
  error: "border-red-500/40 bg-red-500/10 text-red-200",
  warn: "border-amber-500/30 bg-amber-500/10 text-amber-200",
};
const ICONS = { success: CheckCircle2, error: XCircle, warn: TriangleAlert };

/** The page's one-line notice: green for success, red for an error, yellow for a warning. */
export function Notice({ kind, children }: { kind: NoticeKind; children: ReactNode }) {
  const Icon = ICONS[kind];
  return (
    <div
      role={kind === "error" ? "alert" : "status"}
      data-notice={kind}
      className={`flex items-start gap-2 rounded-lg border px-3 py-2 text-xs ${STYLES[kind]}`}
    >
      <Icon className="mt-px h-3.5 w-3.5 shrink-0" aria-hidden />
      <span className="min-w-0 break-words">{children}</span>
    </div>
  );
}
