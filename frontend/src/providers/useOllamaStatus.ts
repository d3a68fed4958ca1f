import { useCallback, useEffect, useRef, useState } from "react";
import { ollamaStatus } from "../api/ollama";
import type { OllamaStatus } from "../api/wire";

/**
 * The local Ollama server's status at baseUrl, read while active: at once and
 * on every change of the address. Reads may overlap; the reply of the newest
 * one is shown, and so is any reply that finds the server running at the
 * newest address (a late success is news, a late failure is not), so a slow
 * reply for an address typed earlier never stands beside a later address. A
 * failed read counts as not running with no models; replies after unmount are
 * dropped.
 */
export function useOllamaStatus(baseUrl: string, active: boolean) {
  const [status, setStatus] = useState<OllamaStatus | null>(null);
  const [inFlight, setInFlight] = useState(0);
  const mounted = useRef(true);
  const newest = useRef(0);
  const newestUrl = useRef("");
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const recheck = useCallback((url: string) => {
    const read = ++newest.current;
    newestUrl.current = url;
    setInFlight((n) => n + 1);
    ollamaStatus(url)
      .catch(() => ({ running: false, models: [] }))
      .then((s) => {
        if (!mounted.current) return;
        if (read === newest.current || (s.running && url === newestUrl.current)) setStatus(s);
        setInFlight((n) => n - 1);
      });
  }, []);

  useEffect(() => {
    if (active) recheck(baseUrl);
  }, [active, baseUrl, recheck]);

  return { status, checking: inFlight > 0, recheck: () => recheck(baseUrl) };
}
