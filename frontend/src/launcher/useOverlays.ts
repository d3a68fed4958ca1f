// Which overlay is open (command menu, library, settings, workflows,
// onboarding, the expanded readiness list), the tray's requests to open one,
// and the page-wide keys that open and close them.
import { useEffect, useState } from "react";
import { onOpenSettings, onOpenWorkflows } from "../api/window";
import { useLatest } from "../hooks/useLatest";

export const ONBOARDING_KEY = "quillark.onboardingComplete";

/** `onEscape` runs for Escape when no overlay is open. */
export function useOverlays(onEscape: () => void) {
  const [showCommandMenu, setShowCommandMenu] = useState(false);
  const [showLibrary, setShowLibrary] = useState(false);
  const [showSettings, setShowSettings] = useState(false);
  const [showWorkflows, setShowWorkflows] = useState(false);
  const [showOnboarding, setShowOnboarding] = useState(false);
  const [readinessExpanded, setReadinessExpanded] = useState(false);

  useEffect(() => {
    const stops = [onOpenSettings(() => setShowSettings(true)), onOpenWorkflows(() => setShowWorkflows(true))];
    return () => stops.forEach((stop) => stop());
  }, []);

  // The handler reads the latest state through a ref, so it is registered once.
  const latest = useLatest({ showSettings, showCommandMenu, showWorkflows, showLibrary, onEscape });
  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      const s = latest.current;
      if (e.key === "Escape") {
        if (s.showSettings) setShowSettings(false);
        else if (s.showCommandMenu) setShowCommandMenu(false);
        else if (s.showWorkflows) setShowWorkflows(false);
        else if (s.showLibrary) setShowLibrary(false);
        else s.onEscape();
      } else if ((e.metaKey || e.ctrlKey) && e.key.toLowerCase() === "k") {
        e.preventDefault();
        setShowLibrary((v) => !v);
        setShowCommandMenu(false);
        setShowWorkflows(false);
      } else if ((e.metaKey || e.ctrlKey) && e.key === ",") {
        e.preventDefault();
        setShowCommandMenu((v) => !v);
        setShowLibrary(false);
        setShowWorkflows(false);
      }
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [latest]);

  // Completing or skipping onboarding both keep it from opening by itself again.
  const completeOnboarding = (rerun: () => void) => {
    localStorage.setItem(ONBOARDING_KEY, "true");
    setShowOnboarding(false);
    rerun();
  };
  const skipOnboarding = () => {
    localStorage.setItem(ONBOARDING_KEY, "true");
    setShowOnboarding(false);
  };

  return {
    showCommandMenu, showLibrary, showSettings, showWorkflows, showOnboarding, readinessExpanded,
    setShowCommandMenu, setShowLibrary, setShowSettings, setShowWorkflows, setShowOnboarding,
    setReadinessExpanded, completeOnboarding, skipOnboarding,
  };
}
