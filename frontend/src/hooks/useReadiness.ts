import { useCallback, useState } from "react";
import { invoke } from "../bridge";
import { useOnce } from "./useOnce";

export interface HealthReport {
  provider: { ok: boolean; message: string };
  mcp: { serversTotal: number; serversStarted: number; tools: number };
  permissions: { accessibility: boolean; screenRecording: boolean };
}

export interface Readiness {
  health: HealthReport | null;
  checking: boolean;
  recheck: () => void;
}

/** The back end's health report, asked for once enabled and again on recheck(). */
export function useReadiness(enabled: boolean): Readiness {
  const [health, setHealth] = useState<HealthReport | null>(null);
  const [checking, setChecking] = useState(false);

  const recheck = useCallback(() => {
    setChecking(true);
    invoke<HealthReport>("health_check")
      .then(
        (r) => setHealth(r ?? null),
        () => setHealth(null),
      )
      .finally(() => setChecking(false));
  }, []);

  useOnce(recheck, enabled);
  return { health, checking, recheck };
}
