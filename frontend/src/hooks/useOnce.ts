import { useEffect, useRef } from "react";
import { useLatest } from "./useLatest";

/**
 * Runs start-up work exactly once per mount. Strict mode replays effects on the
 * same component; the ref survives that replay, so the work is not repeated and
 * its later state updates still land.
 */
export function useOnce(run: () => void, when = true): void {
  const done = useRef(false);
  const latest = useLatest(run);
  useEffect(() => {
    if (done.current || !when) return;
    done.current = true;
    latest.current();
  }, [when, latest]);
}
