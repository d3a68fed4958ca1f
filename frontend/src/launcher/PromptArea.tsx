// The prompt and what stands under it: the estimate, the no-provider notice,
// the quick actions or the suggestions, the answer, an error, an approval, and
// a run's steps. The field holds the text; the rest reads facts about it
// (empty, blank) and renders when one of them changes.
import type { ReactNode } from "react";
import { Button } from "../components/Button";
import { isBlank } from "../lib/text";
import { SaveAsWorkflowButton } from "../workflows/SaveAsWorkflowButton";
import { ErrorCard } from "./ErrorCard";
import { isBudgetAnswer } from "./errors";
import { NoProviderNotice } from "./NoProviderNotice";
import { PromptEstimate } from "./PromptEstimate";
import { PromptInput } from "./PromptInput";
import { usePromptIs, usePromptOutsideSets } from "./promptText";
import { QuickActions } from "./QuickActions";
import { ResponseView } from "./ResponseView";
import { StepList } from "./StepList";
import { SuggestionList } from "./SuggestionList";
import type { useLauncher } from "./useLauncher";
import { WorkingIndicator } from "./WorkingIndicator";

export type Launcher = ReturnType<typeof useLauncher>;

export interface PromptAreaProps {
  launcher: Launcher;
  /** A run or the start-up is going on: the field and its button wait. */
  busy: boolean;
  placeholder: string;
  placeholderFading: boolean;
  /** No provider can be used (and none is being checked). */
  noProvider: boolean;
  appIcons: Record<string, string>;
  approval: ReactNode;
  onOpenSettings: () => void;
  onOpenOnboarding: () => void;
}

/** The field: rendered when a text is set from outside it or its blankness changes, never per key. */
function PromptField({ launcher: l, busy, placeholder, placeholderFading }: PromptAreaProps) {
  usePromptOutsideSets(l.prompt);
  const blank = usePromptIs(l.prompt, isBlank);
  return (
    <PromptInput
      value={l.prompt.get()}
      filled={!blank}
      onChange={l.actions.onChange}
      onKeyDown={l.actions.onKeyDown}
      onSubmit={l.actions.submit}
      disabled={busy}
      isLoading={busy}
      placeholder={placeholder}
      placeholderFading={placeholderFading}
      textareaRef={l.textareaRef}
    />
  );
}

export function PromptArea(p: PromptAreaProps) {
  const { launcher: l, noProvider, appIcons, approval, onOpenSettings, onOpenOnboarding } = p;
  const s = l.state;
  const blank = usePromptIs(l.prompt, isBlank);
  const empty = usePromptIs(l.prompt, (t) => t === "");
  return (
    // At the window's limit only the answer and the step list give up room (they scroll);
    // everything else keeps its size, so the approval card's buttons stay put.
    <div className="flex min-h-0 flex-col pb-2 [&>*]:shrink-0">
      <PromptField {...p} />
      <PromptEstimate shown={!blank || s.answer !== ""} />
      {noProvider && <NoProviderNotice onSetUp={onOpenOnboarding} onOpenSettings={onOpenSettings} />}
      {empty && s.answer === "" && !s.showSuggestions && <QuickActions onActionClick={l.actions.quickAction} />}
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
          <Button size="sm" onClick={onOpenSettings}>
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
            onOpenSettings();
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
  );
}
