// The lists of the Triggers, Audit and History tabs, read each time their tab
// becomes current; a failed read keeps the list shown before. What the store
// refused on the History tab is said there, with the store's text.
import { useCallback, useRef, useState } from "react";
import { getAuditLog } from "../api/audit";
import { deleteRun as removeRun, listRuns } from "../api/history";
import { listTriggers } from "../api/triggers";
import { errorText } from "../bridge";
import type { AuditEntry, RunRecord, Trigger } from "../api/wire";

// A reply that is not a list reads as an empty one.
const list = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);
const readTriggers = async () => list<Trigger>(await listTriggers());
const readAudit = async () => list<AuditEntry>(await getAuditLog(100));
const readRuns = async () => list<RunRecord>(await listRuns(50));

export type ListTab = "triggers" | "audit" | "history";

export function useLists() {
  const [triggers, setTriggers] = useState<Trigger[]>([]);
  const [audit, setAudit] = useState<AuditEntry[]>([]);
  const [runs, setRuns] = useState<RunRecord[]>([]);
  const [loading, setLoading] = useState(false);
  const [historyError, setHistoryError] = useState<string | null>(null);
  // Only the latest read clears the shared loading flag.
  const latest = useRef(0);

  const read = useCallback(async <T,>(fetch: () => Promise<T>, store: (v: T) => void, failed?: (why: string | null) => void) => {
    const n = ++latest.current;
    setLoading(true);
    try {
      store(await fetch());
      failed?.(null);
    } catch (e) {
      // The previous list stays.
      failed?.(`Could not read the history: ${errorText(e)}`);
    }
    if (n === latest.current) setLoading(false);
  }, []);

  const load = useCallback(
    (tab: ListTab) => {
      if (tab === "triggers") return read(readTriggers, setTriggers);
      if (tab === "audit") return read(readAudit, setAudit);
      return read(readRuns, setRuns, setHistoryError);
    },
    [read],
  );

  /** Re-reads the trigger list after a change, without the loading spinner. */
  const reloadTriggers = useCallback(() => {
    readTriggers().then(setTriggers, () => {});
  }, []);

  const deleteRun = useCallback((id: number) => {
    removeRun(id).then(
      () => {
        setHistoryError(null);
        setRuns((rs) => rs.filter((r) => r.id !== id));
      },
      (e: unknown) => setHistoryError(`Could not delete the run: ${errorText(e)}`),
    );
  }, []);

  return { triggers, audit, runs, loading, load, reloadTriggers, deleteRun, historyError };
}
