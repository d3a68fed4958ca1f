import { ChevronDown, ChevronRight, History, RotateCcw, Trash2 } from "lucide-react";
import { Button } from "../components/Button";
import type { RunRecord } from "../api/wire";
import { EmptyState, Loading, Notice } from "./ui";

interface ToolCall {
  action: unknown;
  params: unknown;
}

/** The recorded tool calls of a run: none unless stepsJson parses as a non-empty array. */
export function toolCalls(stepsJson: string): ToolCall[] {
  try {
    const v: unknown = JSON.parse(stepsJson);
    return Array.isArray(v) ? v.map((s) => (s && typeof s === "object" ? (s as ToolCall) : { action: s, params: undefined })) : [];
  } catch {
    return [];
  }
}

const compact = (v: unknown) => JSON.stringify(v ?? null);

export function HistoryTab({ runs, loading, error, expanded: open1, onReplay, onDelete }: {
  runs: RunRecord[];
  loading: boolean;
  /** What the store refused last (a read or a delete), with its text; null when all went through. */
  error: string | null;
  /** The one expanded run, kept by the panel. */
  expanded: { id: number | null; set: (id: number | null) => void };
  onReplay: (prompt: string) => void;
  onDelete: (id: number) => void;
}) {
  const { id: expanded, set: setExpanded } = open1;
  if (loading) return <Loading />;
  const notice = error !== null && <Notice kind="error">{error}</Notice>;
  if (runs.length === 0) {
    return (
      <div className="space-y-2">
        {notice}
        <EmptyState icon={History} text="No session history yet. Completed agent runs will appear here." />
      </div>
    );
  }
  return (
    <div className="space-y-2">
      {notice}
      <ul className="space-y-1.5" aria-label="Runs">
        {runs.map((r) => {
          const open = expanded === r.id;
          const calls = open ? toolCalls(r.stepsJson) : [];
          const Chevron = open ? ChevronDown : ChevronRight;
          return (
            <li key={r.id} className="rounded-lg border border-white/10 bg-white/5">
              <button
                type="button"
                aria-expanded={open}
                onClick={() => setExpanded(open ? null : r.id)}
                className="flex w-full items-center gap-2 px-2 py-1.5 text-left"
              >
                <Chevron className="h-3.5 w-3.5 shrink-0 text-white/50" aria-hidden />
                <span className="min-w-0 flex-1">
                  <span className="block truncate text-xs text-white">{r.prompt}</span>
                  <span className="flex gap-2 text-[10px] text-white/40">
                    <span className="min-w-0 truncate">{`${r.provider}/${r.model}`}</span>
                    <span className="shrink-0">{r.createdAt}</span>
                  </span>
                </span>
              </button>
              {open && (
                <div className="space-y-1.5 border-t border-white/10 px-2 py-2 text-[11px]">
                  <p className="font-semibold text-white/60">Prompt</p>
                  <p className="whitespace-pre-wrap break-words text-white/85">{r.prompt}</p>
                  <p className="font-semibold text-white/60">Response</p>
                  <p className="max-h-32 overflow-y-auto whitespace-pre-wrap break-words text-white/85">{r.response}</p>
                  {calls.length > 0 && (
                    <>
                      <p className="font-semibold text-white/60">{`Tool calls (${calls.length})`}</p>
                      <ul className="space-y-0.5" aria-label="Tool calls">
                        {calls.map((c, i) => (
                          <li key={i} className="truncate font-mono text-[10px] text-white/70" title={`${String(c.action)} ${compact(c.params)}`}>
                            <span className="text-orange-300">{String(c.action)}</span> {compact(c.params)}
                          </li>
                        ))}
                      </ul>
                    </>
                  )}
                  <div className="flex gap-1.5 pt-1">
                    <Button size="sm" onClick={() => onReplay(r.prompt)}>
                      <RotateCcw className="h-3.5 w-3.5" aria-hidden /> Replay
                    </Button>
                    <Button size="sm" variant="danger" onClick={() => onDelete(r.id)}>
                      <Trash2 className="h-3.5 w-3.5" aria-hidden /> Delete
                    </Button>
                  </div>
                </div>
              )}
            </li>
          );
        })}
      </ul>
    </div>
  );
}
