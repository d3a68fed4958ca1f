// The lists of the Triggers, Audit and History tabs, read each time their tab
// becomes current; a failed read keeps the list shown before.
import { useCallback, useRef, useState } from "react";
import { backend, type AuditEntry, type RunRecord, type Trigger } from "./backend";

export type ListTab = "triggers" | "audit" | "history";

export function useLists() {
  const [triggers, setTriggers] = useState<Trigger[]>([]);
  const [audit, setAudit] = useState<AuditEntry[]>([]);
  const [runs, setRuns] = useState<RunRecord[]>([]);
  const [loading, setLoading] = useState(false);
  // Only the latest read clears the shared loading flag.
  const latest = useRef(0);

  const read = useCallback(async <T,>(fetch: () => Promise<T>, store: (v: T) => void) => {
    const n = ++latest.current;
    setLoading(true);
    try {
      store(await fetch());
    } catch {
      // The previous list stays.
    }
    if (n === latest.current) setLoading(false);
  }, []);

  const load = useCallback(
    (tab: ListTab) => {
      if (tab === "triggers") return read(backend.listTriggers, setTriggers);
      if (tab === "audit") return read(backend.getAuditLog, setAudit);
      return read(backend.listRuns, setRuns);
    },
    [read],
  );

  /** Re-reads the trigger list after a change, without the loading spinner. */
  const reloadTriggers = useCallback(() => {
    backend.listTriggers().then(setTriggers, () => {});
  }, []);

  const deleteRun = useCallback((id: number) => {
    backend.deleteRun(id).then(() => setRuns((rs) => rs.filter((r) => r.id !== id)), () => {});
  }, []);

  return { triggers, audit, runs, loading, load, reloadTriggers, deleteRun };
}
