// What is checked again as set-up moves on: the wizard opens by itself while
// no provider can be used, and the provider and the readiness pill are taken
// again when the settings panel or the wizard closes or a run fails at the
// provider.
import { useEffect, useRef } from "react";
import { ONBOARDING_KEY } from "./useOverlays";

export interface SetupState {
  /** The provider check is running. */
  loading: boolean;
  configured: boolean;
  showSettings: boolean;
  showOnboarding: boolean;
  mcpLoading: boolean;
  providerFailed: boolean;
  /** Changes with each run error, so a second provider failure rechecks too. */
  error: unknown;
  setShowOnboarding: (open: boolean) => void;
  refreshProvider: () => Promise<void>;
  recheckReadiness: () => void;
}

export function useSetupRechecks(s: SetupState) {
  const { loading, configured, showSettings, showOnboarding, mcpLoading, providerFailed, error } = s;
  const { setShowOnboarding, refreshProvider, recheckReadiness } = s;

  // Onboarding opens by itself after each finished provider check until it was completed or skipped
  // (a check's end changes `loading`, and `configured` only changes with it).
  useEffect(() => {
    if (!loading && !configured && localStorage.getItem(ONBOARDING_KEY) !== "true") setShowOnboarding(true);
  }, [loading, configured, setShowOnboarding]);

  // However the settings panel closes (its button, Escape, a replay), the provider is checked again.
  const settingsWasOpen = useRef(false);
  useEffect(() => {
    if (settingsWasOpen.current && !showSettings) void refreshProvider();
    settingsWasOpen.current = showSettings;
  }, [showSettings, refreshProvider]);

  // What the readiness pill shows may have changed when the settings panel or the wizard closes
  // (a provider set up, a key stored) or when a run fails at the provider: it is taken again.
  const setupWasOpen = useRef(false);
  const setupOpen = showSettings || showOnboarding;
  useEffect(() => {
    if (setupWasOpen.current && !setupOpen && !mcpLoading) recheckReadiness();
    setupWasOpen.current = setupOpen;
  }, [setupOpen, mcpLoading, recheckReadiness]);
  useEffect(() => {
    if (providerFailed && !mcpLoading) recheckReadiness();
  }, [providerFailed, error, mcpLoading, recheckReadiness]);
}
