import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useClosedCount } from "../estimate/useTokenEstimate";
import { OnboardingWizard } from "../onboarding/OnboardingWizard";
import { SettingsPanel } from "../settings/SettingsPanel";
import { WorkflowsView } from "../workflows/WorkflowsView";
import { ApprovalCard } from "./ApprovalCard";
import { CommandMenu } from "./CommandMenu";
import { HeaderBar } from "./HeaderBar";
import { PromptArea } from "./PromptArea";
import { EstimateScope } from "./PromptEstimate";
import { usePromptIs } from "./promptText";
import { StartupScreen } from "./StartupScreen";
import { TestCommandsLibrary } from "./TestCommandsLibrary";
import { useInstalledApps } from "./useInstalledApps";
import { useLauncher } from "./useLauncher";
import { useMcpStartup } from "./useMcpStartup";
import { usePromptFocus } from "./usePromptFocus";
import { useProviderStatus } from "./useProviderStatus";
import { useQuickNotes } from "./useQuickNotes";
import { useReadiness } from "./useReadiness";
import { useRotatingPlaceholder } from "./useRotatingPlaceholder";
import { useSetupRechecks } from "./useSetupRechecks";
import { useWideMode, useWindowAutoResize } from "./useWindowAutoResize";
import { isBlank } from "../lib/text";

// Space kept under the readiness drop-down's lower edge.
const DROPDOWN_MARGIN = 8;

// The ring's eight pieces: four corners, then four edges (index.css).
const RING_PIECES = Array.from({ length: 8 }, (_, i) => <div key={i} />);

/** The launcher's only screen: header, overlays, and the start-up screen or the prompt area. */
export function LauncherWindow() {
  const contentRef = useRef<HTMLDivElement>(null);
  const { mcpLoading, mcpError } = useMcpStartup();
  const { allApps, runningApps, appIcons, appsLoading } = useInstalledApps(mcpLoading);
  const { quickNotes, addNote, clearNotes } = useQuickNotes();
  const { configured, loading, refresh } = useProviderStatus();
  const readiness = useReadiness(!mcpLoading, mcpError);
  const fit = useWindowAutoResize(contentRef);

  const l = useLauncher({
    mcpLoading, appsLoading, allApps, runningApps, quickNotes, addNote, clearNotes, configured,
    adjust: fit.adjustWindowSizeAndPosition,
  });
  const s = l.state;
  const { setShowOnboarding, setShowSettings, setShowCommandMenu, setReadinessExpanded } = l.set;
  const startup = mcpLoading || appsLoading;
  // The launcher reads only facts about the prompt's text; the text itself is the field's.
  const promptBlank = usePromptIs(l.prompt, isBlank);
  const { placeholder, isFading } = useRotatingPlaceholder(!promptBlank || s.running);

  useWideMode(fit, s.showWorkflows);

  // A model picked in the settings or the wizard prices the estimate from the moment that overlay closes.
  const settingsEpoch = useClosedCount(s.showSettings || s.showOnboarding);

  useSetupRechecks({
    loading, configured, showSettings: s.showSettings, showOnboarding: s.showOnboarding, mcpLoading,
    providerFailed: s.error?.category === "provider", error: s.error, setShowOnboarding,
    refreshProvider: refresh, recheckReadiness: readiness.recheck,
  });

  // The readiness drop-down and the command menu never cover each other: opening one closes the other.
  useEffect(() => {
    if (s.showCommandMenu) setReadinessExpanded(false);
  }, [s.showCommandMenu, setReadinessExpanded]);
  const expandReadiness = (open: boolean) => {
    setReadinessExpanded(open);
    if (open) setShowCommandMenu(false);
  };

  // The drop-down floats over the content; the window only grows until its lower edge is inside.
  const [dropdownRoom, setDropdownRoom] = useState(0);
  useLayoutEffect(() => {
    const content = contentRef.current;
    const dropdown = content?.querySelector("[data-testid=readiness-dropdown]");
    setDropdownRoom(
      s.readinessExpanded && content && dropdown
        ? Math.ceil(dropdown.getBoundingClientRect().bottom - content.getBoundingClientRect().top + DROPDOWN_MARGIN)
        : 0,
    );
  }, [s.readinessExpanded, readiness.health, readiness.checking]);

  const openSettings = () => setShowSettings(true);
  const openOnboarding = () => setShowOnboarding(true);
  const busy = s.running || mcpLoading || appsLoading;
  const overlayUp = s.showCommandMenu || s.showLibrary || s.showSettings || s.showOnboarding;
  const promptArea = !startup && !s.showWorkflows && !overlayUp;
  // The readiness drop-down takes the focus to its pill; closing it gives the prompt the keyboard back.
  usePromptFocus(l.textareaRef, promptArea && !busy && !s.readinessExpanded);

  const approval = s.pendingApproval && <ApprovalCard request={s.pendingApproval} onDecision={l.actions.decide} />;

  return (
    <EstimateScope prompt={l.prompt} answer={s.answer} settingsEpoch={settingsEpoch}>
      <div className="relative h-screen w-screen overflow-hidden bg-transparent font-sans">
        <div className="panel-border h-full w-full overflow-hidden rounded-2xl">
          <div className="panel-ring" aria-hidden="true">
            {RING_PIECES}
          </div>
          <div className="panel-black h-full w-full">
            {/* A column whose one shrinking part is the answer: when the content is limited to the
                screen, the answer scrolls and the header and the prompt stay in view. */}
            <div
              ref={contentRef}
              data-testid="content"
              className="flex flex-col overflow-y-auto"
              style={{ minHeight: dropdownRoom || undefined }}
            >
              <HeaderBar
                showCommandMenu={s.showCommandMenu}
                setShowCommandMenu={setShowCommandMenu}
                health={readiness}
                onOpenSettings={openSettings}
                onOpenProviderSetup={openOnboarding}
                healthExpanded={s.readinessExpanded}
                onHealthExpanded={expandReadiness}
              />
              {/* The approval card draws above every view, so a request is never hidden behind one. */}
              {!promptArea && approval}
              {s.showCommandMenu && (
                <CommandMenu
                  onClose={() => setShowCommandMenu(false)}
                  onShowTestCommands={() => {
                    l.set.setShowLibrary(true);
                    l.set.setAnswer("");
                  }}
                  onShowWorkflows={() => {
                    l.set.setShowWorkflows(true);
                    l.set.setAnswer("");
                  }}
                  onShowSettings={openSettings}
                />
              )}
              {s.showLibrary && (
                <TestCommandsLibrary onClose={() => l.set.setShowLibrary(false)} onCommandClick={l.actions.onCommandClick} />
              )}
              {s.showSettings && (
                <SettingsPanel
                  onClose={() => setShowSettings(false)}
                  onReplay={(p) => void l.actions.replay(p)}
                />
              )}
              {s.showOnboarding && (
                <OnboardingWizard onComplete={() => l.actions.completeOnboarding(() => void refresh())} onSkip={l.actions.skipOnboarding} />
              )}
              {startup ? (
                <StartupScreen />
              ) : s.showWorkflows ? (
                <WorkflowsView onClose={() => l.set.setShowWorkflows(false)} />
              ) : (
                promptArea && (
                  <PromptArea
                    launcher={l}
                    busy={busy}
                    placeholder={placeholder}
                    placeholderFading={isFading}
                    noProvider={!loading && !configured}
                    appIcons={appIcons}
                    approval={approval}
                    onOpenSettings={openSettings}
                    onOpenOnboarding={openOnboarding}
                  />
                )
              )}
            </div>
          </div>
        </div>
      </div>
    </EstimateScope>
  );
}
