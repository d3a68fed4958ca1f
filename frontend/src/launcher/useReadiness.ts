import { useCallback, useState } from "react";
import { healthCheck } from "../api/health";
import type { HealthReport } from "../api/wire";
import { useOnce } from "../hooks/useOnce";

export interface Readiness {
  health: HealthReport | null;
  checking: boolean;
  recheck: () => void;
  /** Why the MCP servers did not start ("" when they did), shown with their check. */
  mcpError?: string;
}

/** The back end's health report, asked for once enabled and again on recheck(). */
export function useReadiness(enabled: boolean, mcpError = ""): Readiness {
  const [health, setHealth] = useState<HealthReport | null>(null);
  const [checking, setChecking] = useState(false);

  const recheck = useCallback(() => {
    setChecking(true);
    healthCheck()
      .then(
        (r) => setHealth(r ?? null),
        () => setHealth(null),
      )
      .finally(() => setChecking(false));
  }, []);

  useOnce(recheck, enabled);
  return { health, checking, recheck, mcpError };
}
