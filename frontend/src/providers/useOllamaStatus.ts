import { useCallback, useEffect, useRef, useState } from "react";
import { ollamaStatus } from "../api/ollama";
import type { OllamaStatus } from "../api/wire";

/**
 * The local Ollama server's status at baseUrl, read while active: at once and
 * on every change of the address. Reads may overlap; only the reply of the
 * newest one is shown, so a slow reply for an address typed earlier never
 * stands beside a later address. A failed read counts as not running with no
 * models; replies after unmount are dropped.
 */
export function useOllamaStatus(baseUrl: string, active: boolean) {
  const [status, setStatus] = useState<OllamaStatus | null>(null);
  const [inFlight, setInFlight] = useState(0);
  const mounted = useRef(true);
  const newest = useRef(0);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const recheck = useCallback((url: string) => {
    const read = ++newest.current;
    setInFlight((n) => n + 1);
    ollamaStatus(url)
      .catch(() => ({ running: false, models: [] }))
      .then((s) => {
        if (!mounted.current) return;
        if (read === newest.current) setStatus(s);
        setInFlight((n) => n - 1);
      });
  }, []);

  useEffect(() => {
    if (active) recheck(baseUrl);
  }, [active, baseUrl, recheck]);

  return { status, checking: inFlight > 0, recheck: () => recheck(baseUrl) };
}
