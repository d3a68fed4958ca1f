import { useState } from "react";
import { ExternalLink, Play, RefreshCw, X } from "lucide-react";
import { errorText } from "../bridge";
import { executeWorkflow, loadWorkflows } from "../api/workflows";
import type { Workflow } from "../api/wire";
import { useOnce } from "../hooks/useOnce";
import { useWorkflowsUrl } from "./useWorkflowsUrl";
import { shorten } from "../lib/text";
import { SAMPLE_WORKFLOWS, toCard, type WorkflowCard } from "./workflows";

const ERROR_LIMIT = 120;
const ICON_BUTTON = "flex h-7 w-7 items-center justify-center rounded-lg text-white/60 transition hover:bg-white/10 hover:text-white";

export interface WorkflowsViewProps {
  onClose: () => void;
}

/** The saved workflows (or four samples) as cards; one click replays one. */
export function WorkflowsView({ onClose }: WorkflowsViewProps) {
  const [entries, setEntries] = useState<readonly unknown[]>([]);
  const [loading, setLoading] = useState(true);
  const [runningKey, setRunningKey] = useState<string | null>(null);
  // Failed runs, by card, until that card runs again or the list is loaded again.
  const [failures, setFailures] = useState<Record<string, string>>({});
  const url = useWorkflowsUrl();

  const load = async () => {
    setLoading(true);
    try {
      // Entries come from hand-editable files: each is read as it stands (toCard).
      const list: unknown = await loadWorkflows();
      setEntries(Array.isArray(list) && list.length > 0 ? list : SAMPLE_WORKFLOWS);
      setFailures({});
    } catch (e) {
      console.error("Failed to load workflows:", e);
    } finally {
      setLoading(false);
    }
  };
  useOnce(() => void load());

  const run = async (card: WorkflowCard) => {
    setRunningKey(card.key);
    setFailures((f) => {
      const rest = { ...f };
      delete rest[card.key];
      return rest;
    });
    try {
      await executeWorkflow(card.workflow as Workflow);
    } catch (e) {
      console.error("Failed to execute workflow:", e);
      setFailures((f) => ({ ...f, [card.key]: shorten(errorText(e), ERROR_LIMIT) }));
    } finally {
      // The end of any run clears the mark, wherever it stands now.
      setRunningKey(null);
    }
  };

  if (loading) {
    return <div className="flex min-h-0 flex-1 items-center justify-center text-sm text-white/50">Loading workflows...</div>;
  }

  const cards = entries.map((e, i) => toCard(e, i, entries === SAMPLE_WORKFLOWS));
  return (
    // The view fills the wide window under the launcher's header, however high the screen lets
    // it be: its own header stays on top and the cards scroll under it.
    <div className="flex min-h-0 flex-1 flex-col pt-2" data-testid="workflows-view">
      <div className="shrink-0 px-5">
        <div className="mx-auto flex max-w-[42rem] items-start justify-between">
          <div>
            <h2 className="text-lg font-semibold text-white">Quick Workflows</h2>
            <p className="text-xs text-white/50">Run your automated tasks with one click</p>
          </div>
          <div className="flex items-center gap-1">
            <button type="button" className={ICON_BUTTON} title="Refresh workflows" aria-label="Refresh workflows" onClick={() => void load()}>
              <RefreshCw className="h-4 w-4" aria-hidden />
            </button>
            {url && (
              <a href={url} target="_blank" rel="noopener noreferrer" className={ICON_BUTTON} title="Manage workflows online" aria-label="Manage workflows online">
                <ExternalLink className="h-4 w-4" aria-hidden />
              </a>
            )}
            <span className="mx-1 h-5 w-px bg-white/15" aria-hidden />
            <button type="button" className={ICON_BUTTON} title="Close workflows (Esc)" aria-label="Close workflows" onClick={onClose}>
              <X className="h-4 w-4" aria-hidden />
            </button>
          </div>
        </div>
      </div>
      <div className="mt-4 min-h-0 flex-1 overflow-y-auto px-5 pb-5" data-testid="workflows-scroll">
        <ul className="mx-auto grid max-w-[42rem] grid-cols-2 gap-3" aria-label="Workflows">
          {cards.map((c) => (
            <li key={c.key}>
              <WorkflowCardButton card={c} running={c.key === runningKey} failure={failures[c.key]} onRun={() => void run(c)} />
            </li>
          ))}
        </ul>
        {url && (
          <div className="mx-auto mt-4 max-w-[42rem] rounded-xl border border-white/10 bg-white/5 p-3 text-center text-xs text-white/55">
            Want to create or edit workflows? Visit{" "}
            <a href={url} target="_blank" rel="noopener noreferrer" className="text-sky-400 underline hover:text-sky-300">
              {url}
            </a>
          </div>
        )}
      </div>
    </div>
  );
}

function WorkflowCardButton({ card, running, failure, onRun }: { card: WorkflowCard; running: boolean; failure?: string; onRun: () => void }) {
  const tone = running
    ? "border-emerald-500/70 bg-emerald-500/10"
    : failure
      ? "border-red-500/50 bg-red-500/5 hover:bg-red-500/10"
      : "border-white/10 bg-white/5 hover:border-white/25 hover:bg-white/10";
  return (
    <button
      type="button"
      disabled={running || !card.runnable}
      onClick={onRun}
      data-running={running || undefined}
      className={`flex h-full w-full flex-col rounded-xl border p-3 text-left transition disabled:cursor-default ${tone} ${card.runnable ? "" : "opacity-60"}`}
    >
      <span className="flex w-full items-start justify-between">
        <span className="text-3xl leading-none text-white" aria-hidden>
          {card.icon}
        </span>
        {running ? (
          <span role="progressbar" aria-label="Running" className="h-4 w-4 animate-spin rounded-full border-2 border-emerald-400/30 border-t-emerald-400" />
        ) : (
          <Play className="h-4 w-4 text-white/40" aria-hidden />
        )}
      </span>
      <span className="mt-2 text-sm font-medium text-white">{card.name}</span>
      <span className="text-xs text-white/50">{card.description}</span>
      {failure && (
        <span role="alert" className="mt-1.5 break-words text-[11px] text-red-300">
          {failure}
        </span>
      )}
      <span className="mt-auto flex items-center justify-between pt-2 text-[11px] text-white/40">
        <span>{`${card.stepCount} steps`}</span>
        {card.hotkey && <span className="rounded bg-white/10 px-1.5 py-0.5 font-mono text-white/60">{card.hotkey}</span>}
      </span>
    </button>
  );
}
