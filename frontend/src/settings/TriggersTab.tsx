import type { Dispatch, SetStateAction } from "react";
import { Clock, Plus, Power, Trash2 } from "lucide-react";
import { Button } from "../components/Button";
import { createTrigger, deleteTrigger, setTriggerEnabled } from "../api/triggers";
import type { Trigger } from "../api/wire";
import { Choice, EmptyState, FIELD, Loading, capitalized } from "./ui";

/** The new-trigger form holds a whole record; "Add trigger" fills in the id and the rules below. */
export type TriggerForm = Required<Trigger>;
export const EMPTY_TRIGGER_FORM: TriggerForm = { id: "", name: "", kind: "prompt", payload: "", intervalSecs: null, watchPath: null, enabled: true };

/** The record "Add trigger" sends, or null when the name or payload is blank. */
export function triggerFromForm(f: TriggerForm, now: number): Trigger | null {
  if (f.name.trim() === "" || f.payload.trim() === "") return null;
  const path = (f.watchPath ?? "").trim();
  return {
    ...f,
    id: `trg-${now}`,
    intervalSecs: f.intervalSecs !== null && f.intervalSecs > 0 ? f.intervalSecs : null,
    watchPath: path === "" ? null : path,
    enabled: true,
  };
}

export function scheduleText(t: Trigger): string {
  const every = t.intervalSecs ? `every ${t.intervalSecs}s` : "";
  const watch = t.watchPath ? `watch ${t.watchPath}` : "";
  return [every, watch].filter(Boolean).join(" · ");
}

export function TriggersTab({ triggers, loading, reload, form, setForm }: {
  triggers: Trigger[];
  loading: boolean;
  reload: () => void;
  form: TriggerForm;
  setForm: Dispatch<SetStateAction<TriggerForm>>;
}) {
  const set = (change: Partial<TriggerForm>) => setForm((f) => ({ ...f, ...change }));
  const then = (p: Promise<unknown>) => void p.then(reload, () => {});

  const add = async () => {
    const t = triggerFromForm(form, Date.now());
    if (!t) return;
    try {
      await createTrigger(t);
    } catch {
      return; // The form keeps its values.
    }
    setForm(EMPTY_TRIGGER_FORM);
    reload();
  };

  return (
    <div className="space-y-3">
      {loading ? (
        <Loading />
      ) : triggers.length === 0 ? (
        <EmptyState icon={Clock} text="No triggers yet. Add one below." />
      ) : (
        <ul className="space-y-1.5" aria-label="Triggers">
          {triggers.map((t) => (
            <li key={t.id} className="flex items-center gap-2 rounded-lg border border-white/10 bg-white/5 p-2">
              <div className="min-w-0 flex-1">
                <p className="flex items-center gap-1.5 text-xs font-medium text-white">
                  <span className="truncate" title={t.name}>{t.name}</span>
                  <span className="shrink-0 rounded bg-white/10 px-1 text-[10px] text-white/60">{t.kind}</span>
                </p>
                <p className="truncate text-[11px] text-white/55" title={t.payload}>{t.payload}</p>
                {scheduleText(t) && <p className="truncate text-[10px] text-white/40" title={scheduleText(t)}>{scheduleText(t)}</p>}
              </div>
              <button
                type="button"
                title={t.enabled ? "Disable" : "Enable"}
                aria-label={t.enabled ? `Disable ${t.name}` : `Enable ${t.name}`}
                data-enabled={t.enabled}
                onClick={() => then(setTriggerEnabled(t.id, !t.enabled))}
                className={`shrink-0 rounded p-1 hover:bg-white/10 ${t.enabled ? "text-emerald-400" : "text-white/40"}`}
              >
                <Power className="h-3.5 w-3.5" aria-hidden />
              </button>
              <button
                type="button"
                title="Delete"
                aria-label={`Delete ${t.name}`}
                onClick={() => then(deleteTrigger(t.id))}
                className="shrink-0 rounded p-1 text-white/50 hover:bg-red-500/20 hover:text-red-300"
              >
                <Trash2 className="h-3.5 w-3.5" aria-hidden />
              </button>
            </li>
          ))}
        </ul>
      )}

      <div className="space-y-1.5 rounded-lg border border-white/10 bg-white/5 p-2.5" aria-label="New trigger" role="group">
        <p className="text-xs font-semibold text-white/80">New trigger</p>
        <input className={FIELD} aria-label="Name" placeholder="Name" value={form.name} onChange={(e) => set({ name: e.target.value })} />
        <Choice
          label="Kind"
          options={["prompt", "workflow"].map((k) => ({ value: k, label: capitalized(k) }))}
          value={form.kind}
          onChoose={(kind) => set({ kind: kind as TriggerForm["kind"] })}
        />
        <input
          className={FIELD}
          aria-label="Payload"
          placeholder={form.kind === "workflow" ? "workflow id" : "natural-language prompt"}
          value={form.payload}
          onChange={(e) => set({ payload: e.target.value })}
        />
        <div className="flex gap-1.5">
          <input
            className={FIELD}
            type="number"
            min={0}
            aria-label="Interval"
            placeholder="interval (s)"
            value={form.intervalSecs ?? ""}
            onChange={(e) => set({ intervalSecs: e.target.value === "" ? null : Number(e.target.value) })}
          />
          <input
            className={FIELD}
            aria-label="Watch path"
            placeholder="watch path (optional)"
            value={form.watchPath ?? ""}
            onChange={(e) => set({ watchPath: e.target.value })}
          />
        </div>
        <Button variant="primary" size="sm" className="w-full" onClick={() => void add()}>
          <Plus className="h-3.5 w-3.5" aria-hidden /> Add trigger
        </Button>
      </div>
    </div>
  );
}
