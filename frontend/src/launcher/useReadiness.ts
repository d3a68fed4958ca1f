import { useCallback, useEffect, useRef, useState } from "react";
import { healthCheck } from "../api/health";
import { getStoreProblem } from "../api/history";
import { getSettingsProblem } from "../api/settings";
import type { HealthReport } from "../api/wire";
import { appWindow } from "../bridge";
import { useOnce } from "../hooks/useOnce";

export interface Readiness {
  health: HealthReport | null;
  checking: boolean;
  recheck: () => void;
  /** Why the page's own start of the MCP servers failed ("" when it went through). */
  mcpError?: string;
  /** Why settings.json gave the defaults ("" when it reads). */
  settingsProblem?: string;
  /** Why quillark.db was found damaged and replaced ("" when it was not). */
  storeProblem?: string;
}

/**
 * The back end's health report, asked for once enabled, again on recheck()
 * and whenever the window is shown or gains the focus: the servers may have
 * been restarted from the tray meanwhile, and that restart reports nothing to
 * the page.
 */
export function useReadiness(enabled: boolean, mcpError = ""): Readiness {
  const [health, setHealth] = useState<HealthReport | null>(null);
  const [checking, setChecking] = useState(false);
  const [settingsProblem, setSettingsProblem] = useState("");
  const [storeProblem, setStoreProblem] = useState("");
  // One check at a time. Asks during a check make one more after it, so the
  // report is never older than the last ask; a burst of them makes just one.
  const inFlight = useRef(false);
  const again = useRef(false);

  const recheck = useCallback(() => {
    if (inFlight.current) {
      again.current = true;
      return;
    }
    inFlight.current = true;
    setChecking(true);
    const check = (): Promise<void> => {
      getSettingsProblem().then(
        (p) => setSettingsProblem(p ?? ""),
        () => setSettingsProblem(""),
      );
      getStoreProblem().then(
        (p) => setStoreProblem(p ?? ""),
        () => {},
      );
      return healthCheck()
        .then(
          (r) => setHealth(r ?? null),
          () => setHealth(null),
        )
        .then(() => {
          if (!again.current) return;
          again.current = false;
          return check();
        });
    };
    void check().finally(() => {
      inFlight.current = false;
      setChecking(false);
    });
  }, []);

  useOnce(recheck, enabled);

  // Shown again (the page becomes visible, whether or not the focus follows) or focused again.
  useEffect(() => {
    if (!enabled) return;
    let stop: (() => void) | undefined;
    try {
      stop = appWindow.onFocusChanged((focused) => {
        if (focused) recheck();
      });
    } catch (e) {
      console.error("Focus listener error:", e);
    }
    const onVisible = () => {
      if (document.visibilityState === "visible") recheck();
    };
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      stop?.();
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [enabled, recheck]);

  return { health, checking, recheck, mcpError, settingsProblem, storeProblem };
}
