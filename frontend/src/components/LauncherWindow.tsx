import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { Sparkles } from "lucide-react";
import { useInstalledApps } from "../hooks/useInstalledApps";
import { useMcpStartup } from "../hooks/useMcpStartup";
import { usePromptFocus } from "../hooks/usePromptFocus";
import { useProviderStatus } from "../hooks/useProviderStatus";
import { useQuickNotes } from "../hooks/useQuickNotes";
import { useReadiness } from "../hooks/useReadiness";
import { useRotatingPlaceholder } from "../hooks/useRotatingPlaceholder";
import { useWindowAutoResize } from "../hooks/useWindowAutoResize";
import { EstimatePill } from "../estimate/EstimatePill";
import { useClosedCount, useTokenEstimate } from "../estimate/useTokenEstimate";
import { ONBOARDING_KEY, useLauncher } from "../launcher/useLauncher";
import { isBudgetAnswer } from "../lib/errors";
import { overlays } from "../overlays";
import { ApprovalCard } from "./ApprovalCard";
import { Button } from "./Button";
import { CommandMenu } from "./CommandMenu";
import { ErrorCard } from "./ErrorCard";
import { HeaderBar } from "./HeaderBar";
import { PromptInput } from "./PromptInput";
import { QuickActions } from "./QuickActions";
import { ResponseView } from "./ResponseView";
import { SaveAsWorkflowButton } from "./SaveAsWorkflowButton";
import { StartupScreen } from "./StartupScreen";
import { StepList } from "./StepList";
import { SuggestionList } from "./SuggestionList";
import { WorkingIndicator } from "./WorkingIndicator";

// Space kept under the readiness drop-down's lower edge.
const DROPDOWN_MARGIN = 8;

/** The launcher's only screen: header, overlays, and the start-up screen or the prompt area. */
export function LauncherWindow() {
  const contentRef = useRef<HTMLDivElement>(null);
  const adjustRef = useRef<() => void>(() => {});
  const { mcpLoading, mcpError } = useMcpStartup();
  const { allApps, runningApps, appIcons, appsLoading } = useInstalledApps(mcpLoading);
  const { quickNotes, addNote, clearNotes } = useQuickNotes();
  const { configured, loading, refresh } = useProviderStatus();
  const readiness = useReadiness(!mcpLoading, mcpError);

  const l = useLauncher({
    mcpLoading, appsLoading, allApps, runningApps, quickNotes, addNote, clearNotes, configured,
    adjust: () => adjustRef.current(),
  });
  const s = l.state;
  const startup = mcpLoading || appsLoading;
  const { placeholder, isFading } = useRotatingPlaceholder(s.prompt.trim() !== "" || s.running);

  const { adjustWindowSizeAndPosition } = useWindowAutoResize(
    contentRef,
    [
      s.answer, s.showSuggestions, s.showCommandMenu, s.prompt, s.suggestions.length, s.showLibrary,
      s.showSettings, s.steps.length, s.pendingApproval, s.recordedSteps.length, s.showOnboarding,
      configured, s.error, s.readinessExpanded, startup,
    ],
    s.showWorkflows,
  );
  adjustRef.current = adjustWindowSizeAndPosition;

  // The answer counts too while it is shown; a model picked in the settings or
  // the wizard prices the estimate from the moment that overlay closes.
  const estimateText = s.answer !== "" ? `${s.prompt}\n${s.answer}` : s.prompt;
  const settingsEpoch = useClosedCount(s.showSettings || s.showOnboarding);
  const { tokens, costUsd } = useTokenEstimate(estimateText, 250, settingsEpoch);

  // Onboarding opens by itself after each finished provider check until it was completed or skipped.
  useEffect(() => {
    if (!loading && !configured && localStorage.getItem(ONBOARDING_KEY) !== "true") l.set.setShowOnboarding(true);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only a finished check opens it
  }, [loading]);

  // However the settings panel closes (its button, Escape, a replay), the provider is checked again.
  const settingsWasOpen = useRef(false);
  useEffect(() => {
    if (settingsWasOpen.current && !s.showSettings) void refresh();
    settingsWasOpen.current = s.showSettings;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [s.showSettings]);

  // What the readiness pill shows may have changed when the settings panel or the wizard closes
  // (a provider set up, a key stored) or when a run fails at the provider: it is taken again.
  const setupWasOpen = useRef(false);
  const setupOpen = s.showSettings || s.showOnboarding;
  useEffect(() => {
    if (setupWasOpen.current && !setupOpen && !mcpLoading) readiness.recheck();
    setupWasOpen.current = setupOpen;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [setupOpen]);
  useEffect(() => {
    if (s.error?.category === "provider" && !mcpLoading) readiness.recheck();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [s.error]);

  // The readiness drop-down and the command menu never cover each other: opening one closes the other.
  useEffect(() => {
    if (s.showCommandMenu) l.set.setReadinessExpanded(false);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [s.showCommandMenu]);
  const setReadinessExpanded = (open: boolean) => {
    l.set.setReadinessExpanded(open);
    if (open) l.set.setShowCommandMenu(false);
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

  const openSettings = () => l.set.setShowSettings(true);
  const openOnboarding = () => l.set.setShowOnboarding(true);
  const busy = s.running || mcpLoading || appsLoading;
  const overlayUp = s.showCommandMenu || s.showLibrary || s.showSettings || s.showOnboarding;
  const promptArea = !startup && !s.showWorkflows && !overlayUp;
  // The readiness drop-down takes the focus to its pill; closing it gives the prompt the keyboard back.
  usePromptFocus(l.textareaRef, promptArea && !busy && !s.readinessExpanded);
  const { SettingsPanel, OnboardingWizard, WorkflowsView, TestCommandsLibrary } = overlays;

  const approval = s.pendingApproval && <ApprovalCard request={s.pendingApproval} onDecision={l.actions.decide} />;

  return (
    <div className="h-screen w-screen overflow-hidden bg-transparent font-sans">
      <div className="panel-border h-full w-full overflow-hidden rounded-2xl">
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
            setShowCommandMenu={l.set.setShowCommandMenu}
            health={readiness}
            onOpenSettings={openSettings}
            onOpenProviderSetup={openOnboarding}
            healthExpanded={s.readinessExpanded}
            onHealthExpanded={setReadinessExpanded}
          />
          {/* The approval card draws above every view, so a request is never hidden behind one. */}
          {!promptArea && approval}
          {s.showCommandMenu && (
            <CommandMenu
              onClose={() => l.set.setShowCommandMenu(false)}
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
          {s.showLibrary && TestCommandsLibrary && (
            <TestCommandsLibrary onClose={() => l.set.setShowLibrary(false)} onCommandClick={l.actions.onCommandClick} />
          )}
          {s.showSettings && SettingsPanel && (
            <SettingsPanel
              onClose={() => l.set.setShowSettings(false)}
              onReplay={(p) => void l.actions.replay(p)}
            />
          )}
          {s.showOnboarding && OnboardingWizard && (
            <OnboardingWizard onComplete={() => l.actions.completeOnboarding(() => void refresh())} onSkip={l.actions.skipOnboarding} />
          )}
          {startup ? (
            <StartupScreen />
          ) : s.showWorkflows ? (
            WorkflowsView && <WorkflowsView onClose={() => l.set.setShowWorkflows(false)} />
          ) : (
            promptArea && (
              // At the window's limit only the answer and the step list give up room (they scroll);
              // everything else keeps its size, so the approval card's buttons stay put.
              <div className="flex min-h-0 flex-col pb-2 [&>*]:shrink-0">
                <PromptInput
                  value={s.prompt}
                  onChange={l.actions.onChange}
                  onKeyDown={l.actions.onKeyDown}
                  onSubmit={l.actions.submit}
                  disabled={busy}
                  isLoading={busy}
                  placeholder={placeholder}
                  placeholderFading={isFading}
                  textareaRef={l.textareaRef}
                />
                {(s.prompt.trim() !== "" || s.answer !== "") && tokens > 0 && <EstimatePill tokens={tokens} costUsd={costUsd} />}
                {!loading && !configured && (
                  <div className="mx-4 my-2 rounded-xl border border-white/10 bg-white/5 p-3 text-sm">
                    <p className="flex items-center gap-2 font-medium text-white">
                      <Sparkles className="h-4 w-4 text-orange-400" aria-hidden /> No AI provider configured yet
                    </p>
                    <p className="mt-1 text-xs text-white/55">Connect OpenAI or Ollama to start automating with natural language.</p>
                    <div className="mt-2 flex gap-2">
                      <Button variant="primary" size="sm" onClick={openOnboarding}>
                        Set up provider
                      </Button>
                      <Button size="sm" onClick={openSettings}>
                        Open Settings
                      </Button>
                    </div>
                  </div>
                )}
                {s.prompt === "" && s.answer === "" && !s.showSuggestions && <QuickActions onActionClick={l.set.setPrompt} />}
                {s.showSuggestions && s.suggestions.length > 0 && (
                  <SuggestionList
                    suggestions={s.suggestions}
                    selectedIndex={s.selectedIndex}
                    appIcons={appIcons}
                    onSuggestionClick={l.actions.chooseSuggestion}
                  />
                )}
                {s.answer !== "" && <ResponseView response={s.answer} onClear={l.actions.clear} />}
                {s.answer !== "" && isBudgetAnswer(s.answer) && (
                  <div className="px-4 py-1">
                    <Button size="sm" onClick={openSettings}>
                      Raise limit in Settings
                    </Button>
                  </div>
                )}
                {s.error && (
                  <ErrorCard
                    error={s.error}
                    running={s.running}
                    onOpenSettings={() => {
                      l.set.setError(null);
                      openSettings();
                    }}
                    onRetry={l.actions.retry}
                    onDismiss={() => l.set.setError(null)}
                  />
                )}
                {approval}
                {!s.running && s.answer !== "" && s.recordedSteps.length > 0 && <SaveAsWorkflowButton steps={s.recordedSteps} />}
                {s.running && s.steps.length > 0 && <StepList steps={s.steps} />}
                {s.running && <WorkingIndicator />}
              </div>
            )
          )}
        </div>
      </div>
    </div>
  );
}
