import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { Sparkles } from "lucide-react";
import { Button } from "../components/Button";
import { EstimatePill } from "../estimate/EstimatePill";
import { useClosedCount, useTokenEstimate } from "../estimate/useTokenEstimate";
import { OnboardingWizard } from "../onboarding/OnboardingWizard";
import { SettingsPanel } from "../settings/SettingsPanel";
import { SaveAsWorkflowButton } from "../workflows/SaveAsWorkflowButton";
import { WorkflowsView } from "../workflows/WorkflowsView";
import { ApprovalCard } from "./ApprovalCard";
import { CommandMenu } from "./CommandMenu";
import { ErrorCard } from "./ErrorCard";
import { isBudgetAnswer } from "./errors";
import { HeaderBar } from "./HeaderBar";
import { PromptInput } from "./PromptInput";
import { QuickActions } from "./QuickActions";
import { ResponseView } from "./ResponseView";
import { StartupScreen } from "./StartupScreen";
import { StepList } from "./StepList";
import { SuggestionList } from "./SuggestionList";
import { TestCommandsLibrary } from "./TestCommandsLibrary";
import { useInstalledApps } from "./useInstalledApps";
import { ONBOARDING_KEY, useLauncher } from "./useLauncher";
import { useMcpStartup } from "./useMcpStartup";
import { usePromptFocus } from "./usePromptFocus";
import { useProviderStatus } from "./useProviderStatus";
import { useQuickNotes } from "./useQuickNotes";
import { useReadiness } from "./useReadiness";
import { useRotatingPlaceholder } from "./useRotatingPlaceholder";
import { useRefitOn, useWindowAutoResize } from "./useWindowAutoResize";
import { WorkingIndicator } from "./WorkingIndicator";
import { isBlank } from "../lib/text";

// Space kept under the readiness drop-down's lower edge.
const DROPDOWN_MARGIN = 8;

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
  const { placeholder, isFading } = useRotatingPlaceholder(!isBlank(s.prompt) || s.running);

  useRefitOn(
    fit,
    [
      s.answer, s.showSuggestions, s.showCommandMenu, s.prompt, s.suggestions.length, s.showLibrary,
      s.showSettings, s.steps.length, s.pendingApproval, s.recordedSteps.length, s.showOnboarding,
      configured, s.error, s.readinessExpanded, startup,
    ],
    s.showWorkflows,
  );

  // The answer counts too while it is shown; a model picked in the settings or
  // the wizard prices the estimate from the moment that overlay closes.
  const estimateText = s.answer !== "" ? `${s.prompt}\n${s.answer}` : s.prompt;
  const settingsEpoch = useClosedCount(s.showSettings || s.showOnboarding);
  const { tokens, costUsd } = useTokenEstimate(estimateText, 250, settingsEpoch);

  // Onboarding opens by itself after each finished provider check until it was completed or skipped
  // (a check's end changes `loading`, and `configured` only changes with it).
  useEffect(() => {
    if (!loading && !configured && localStorage.getItem(ONBOARDING_KEY) !== "true") setShowOnboarding(true);
  }, [loading, configured, setShowOnboarding]);

  // However the settings panel closes (its button, Escape, a replay), the provider is checked again.
  const settingsWasOpen = useRef(false);
  useEffect(() => {
    if (settingsWasOpen.current && !s.showSettings) void refresh();
    settingsWasOpen.current = s.showSettings;
  }, [s.showSettings, refresh]);

  // What the readiness pill shows may have changed when the settings panel or the wizard closes
  // (a provider set up, a key stored) or when a run fails at the provider: it is taken again.
  const setupWasOpen = useRef(false);
  const setupOpen = s.showSettings || s.showOnboarding;
  const { recheck } = readiness;
  useEffect(() => {
    if (setupWasOpen.current && !setupOpen && !mcpLoading) recheck();
    setupWasOpen.current = setupOpen;
  }, [setupOpen, mcpLoading, recheck]);
  const providerFailed = s.error?.category === "provider";
  useEffect(() => {
    if (providerFailed && !mcpLoading) recheck();
  }, [providerFailed, s.error, mcpLoading, recheck]);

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
                {(!isBlank(s.prompt) || s.answer !== "") && tokens > 0 && <EstimatePill tokens={tokens} costUsd={costUsd} />}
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
                {s.prompt === "" && s.answer === "" && !s.showSuggestions && <QuickActions onActionClick={l.actions.quickAction} />}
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
                {!s.running && s.answer !== "" && s.recordedSteps.length > 0 && <SaveAsWorkflowButton steps={s.recordedSteps} onDone={l.actions.focusPrompt} />}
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
