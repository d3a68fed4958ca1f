import { useCallback, useEffect, useRef, useState } from "react";
import { appWindow } from "../bridge";
import {
  checkPermissions,
  NO_PERMISSIONS,
  openPermissionSettings,
  requestPermission,
  type PermissionKind,
} from "../api/permissions";
import type { PermissionStatus } from "../api/wire";

export const PERMISSION_POLL_MS = 2000;

/**
 * The privacy permissions, read when the hook starts and whenever `active`
 * changes, again on every focus of the window, and every 2,000 ms while
 * active. The timer and the focus listener end with the hook, so nothing is
 * left running once its view is gone. A failed read counts as nothing granted.
 */
export function usePermissionStatus(active = true) {
  const [status, setStatus] = useState<PermissionStatus>(NO_PERMISSIONS);
  const [inFlight, setInFlight] = useState(0);
  const mounted = useRef(true);

  const refresh = useCallback(async () => {
    setInFlight((n) => n + 1);
    const s = await checkPermissions().catch(() => NO_PERMISSIONS);
    if (!mounted.current) return;
    setStatus(s);
    setInFlight((n) => n - 1);
  }, []);

  useEffect(() => {
    mounted.current = true;
    let stop: (() => void) | undefined;
    try {
      stop = appWindow.onFocusChanged((focused) => {
        if (focused) void refresh();
      });
    } catch (e) {
      console.error("Focus listener error:", e);
    }
    return () => {
      mounted.current = false;
      stop?.();
    };
  }, [refresh]);

  useEffect(() => {
    void refresh();
    if (!active) return;
    const timer = setInterval(() => void refresh(), PERMISSION_POLL_MS);
    return () => clearInterval(timer);
  }, [active, refresh]);

  const request = useCallback(
    async (kind: PermissionKind) => {
      try {
        const s = await requestPermission(kind);
        if (mounted.current) setStatus(s);
      } catch {
        await refresh();
      }
    },
    [refresh],
  );

  const openSettings = useCallback((kind: PermissionKind) => {
    openPermissionSettings(kind).catch(() => {});
  }, []);

  return { status, checking: inFlight > 0, refresh, request, openSettings };
}
