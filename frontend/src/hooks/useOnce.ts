import { useEffect, useRef } from "react";

/**
 * Runs start-up work exactly once per mount. Strict mode replays effects on the
 * same component; the ref survives that replay, so the work is not repeated and
 * its later state updates still land.
 */
export function useOnce(run: () => void, when = true): void {
  const done = useRef(false);
  useEffect(() => {
    if (done.current || !when) return;
    done.current = true;
    run();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [when]);
}
