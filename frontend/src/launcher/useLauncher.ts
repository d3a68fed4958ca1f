// The launcher's view state and the actions on it, put together from hooks
// with one job each: the prompt run (usePromptRun), approvals (useApprovals),
// overlays and their keys (useOverlays), the suggestion list (useSuggestions)
// and the prompt field (usePromptField). What stays here is the prompt text
// (a store: a key renders only what reads it) and what spans them: submitting
// (local commands or the agent), choosing a suggestion, the field's keys and a
// new session.
import { useEffect, useState } from "react";
import { Mail, X } from "lucide-react";
import { onNewSession } from "../api/window";
import { useLatest } from "../hooks/useLatest";
import type { SuggestionItem } from "./commands";
import { FORGOTTEN_ANSWER, matchLocalCommand, notForgottenAnswer, notesAnswer, notRememberedAnswer, rememberedAnswer } from "./localCommands";
import type { NoteAdded } from "./useQuickNotes";
import { useApprovals } from "./useApprovals";
import { useOverlays } from "./useOverlays";
import { usePromptField } from "./usePromptField";
import { createPromptText } from "./promptText";
import { usePromptRun, type RunHooks } from "./usePromptRun";
import { useSuggestions } from "./useSuggestions";

export { ONBOARDING_KEY } from "./useOverlays";

const MAIL_QUESTION = "Do you want to read the email content?";
const MAIL_FOLLOW_UP: SuggestionItem[] = [
  { icon: Mail, label: "Yes", prompt: "read email", category: "Mail" },
  { icon: X, label: "No", prompt: "no thanks", category: "Mail" },
];

export interface LauncherDeps {
  mcpLoading: boolean;
  appsLoading: boolean;
  allApps: string[];
  runningApps: string[];
  quickNotes: string[];
  addNote: (text: string) => Promise<NoteAdded>;
  /** Null once cleared, else the store's text. */
  clearNotes: () => Promise<string | null>;
  configured: boolean;
  adjust: () => void;
}

export function useLauncher(d: LauncherDeps) {
  const [prompt] = useState(createPromptText);
  const setPrompt = prompt.set;
  const depsRef = useLatest(d);
  const adjustSoon = () => setTimeout(depsRef.current.adjust, 0);

  const field = usePromptField();
  const run = usePromptRun();
  const approvals = useApprovals();
  const list = useSuggestions({
    prompt,
    answer: run.answer,
    allApps: d.allApps,
    runningApps: d.runningApps,
    adjust: () => depsRef.current.adjust(),
  });
  const overlays = useOverlays(() => {
    if (run.answer !== "" || run.error) {
      run.setAnswer("");
      run.setError(null);
    } else list.setShowSuggestions(false);
  });

  // What a run tells the launcher: as it starts the list closes (and the field
  // shrinks for a prompt); an answer may bring its own follow-up items.
  const runHooks: RunHooks = {
    onStart: (kind) => {
      list.setShowSuggestions(false);
      if (kind === "agent") field.resetHeight();
    },
    onAnswer: (text) => {
      if (text.includes(MAIL_QUESTION)) list.offer(MAIL_FOLLOW_UP);
    },
  };

  const onChange = (text: string) => {
    prompt.typed(text);
    list.setSuggestionPicked(false);
    if (text !== "" && run.answer !== "") run.setAnswer("");
    field.fitHeight();
    adjustSoon();
  };

  const submitText = (text: string) => {
    const { mcpLoading, appsLoading, allApps, quickNotes, addNote, clearNotes, configured } = depsRef.current;
    const p = text.trim();
    if (p === "" || run.isRunning() || mcpLoading || appsLoading) return;
    list.setSuggestionPicked(false);
    const local = matchLocalCommand(p, allApps);
    if (local) {
      setPrompt("");
      field.resetHeight();
      switch (local.kind) {
        case "remember": {
          // Answered once the store has taken the note (or refused it).
          const note = local.note;
          void addNote(note).then((added) =>
            run.showLocalAnswer(
              "error" in added ? notRememberedAnswer(note, added.error, added.notes.length) : rememberedAnswer(note, added.notes.length),
            ),
          );
          return;
        }
        case "recall":
          run.showLocalAnswer(notesAnswer(quickNotes));
          return;
        case "forget":
          void clearNotes().then((error) => run.showLocalAnswer(error === null ? FORGOTTEN_ANSWER : notForgottenAnswer(error)));
          return;
        case "open":
          void run.openApplication(local.appName, runHooks);
          return;
      }
    }
    if (!configured) {
      list.setShowSuggestions(false);
      overlays.setShowOnboarding(true);
      return;
    }
    setPrompt("");
    void run.runAgent(p, runHooks);
  };

  const submit = () => submitText(prompt.get());
  const retry = () => run.retry(runHooks);

  const replay = async (p: string) => {
    if (run.isRunning()) return;
    overlays.setShowSettings(false);
    await run.replay(p);
  };

  const chooseSuggestion = (item: SuggestionItem) => {
    if (item.category === "App" && item.prompt.startsWith("Open ")) {
      list.setShowSuggestions(false);
      setPrompt("");
      field.resetHeight();
      void run.openApplication(item.label, runHooks);
    } else if (item.category === "App" && item.prompt.startsWith("Quit ")) {
      setPrompt(item.prompt);
      submitText(item.prompt);
    } else {
      list.setSuggestionPicked(true);
      setPrompt(item.prompt);
      list.setShowSuggestions(false);
      field.focusAtEnd();
    }
  };

  // The answer's close button had the focus; typing goes on in the prompt.
  const clear = () => {
    run.clear();
    field.focusAtEnd();
    adjustSoon();
  };

  // The tray's "new session": nothing of the last run stays on screen.
  const latestParts = useLatest({ run, approvals, field });
  useEffect(
    () =>
      onNewSession(() => {
        const { run, approvals, field } = latestParts.current;
        run.clear();
        prompt.set("");
        approvals.dismiss();
        field.resetHeight();
      }),
    [latestParts, prompt],
  );

  // The prompt field's own keys; Escape bubbles to the page-wide handler.
  const onKeyDown = (e: KeyboardEvent) => {
    // Keys that confirm an input-method composition belong to it, not to the launcher.
    if (e.isComposing) return;
    if (list.listOpen && e.key === "ArrowDown") {
      e.preventDefault();
      list.selectNext();
    } else if (list.listOpen && e.key === "ArrowUp") {
      e.preventDefault();
      list.selectPrevious();
    } else if (list.listOpen && e.key === "Tab") {
      e.preventDefault();
      if (list.selected) chooseSuggestion(list.selected);
    } else if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      if (list.selected) chooseSuggestion(list.selected);
      else submit();
    }
  };

  // The library's commands and the quick actions fill the prompt for the user to finish.
  const fillPrompt = (text: string) => {
    setPrompt(text);
    field.focusAtEnd();
  };

  return {
    prompt,
    state: {
      running: run.running, answer: run.answer, steps: run.steps, suggestions: list.suggestions,
      showSuggestions: list.showSuggestions, selectedIndex: list.selectedIndex,
      showCommandMenu: overlays.showCommandMenu, showLibrary: overlays.showLibrary,
      showSettings: overlays.showSettings, showWorkflows: overlays.showWorkflows,
      showOnboarding: overlays.showOnboarding, readinessExpanded: overlays.readinessExpanded,
      pendingApproval: approvals.pendingApproval, recordedSteps: run.recordedSteps, error: run.error,
    },
    set: {
      setShowCommandMenu: overlays.setShowCommandMenu, setShowLibrary: overlays.setShowLibrary,
      setShowSettings: overlays.setShowSettings, setShowWorkflows: overlays.setShowWorkflows,
      setShowOnboarding: overlays.setShowOnboarding, setReadinessExpanded: overlays.setReadinessExpanded,
      setAnswer: run.setAnswer, setError: run.setError, setPrompt,
    },
    textareaRef: field.textareaRef,
    actions: {
      onChange, onKeyDown, submit, retry, replay, chooseSuggestion, clear,
      decide: approvals.decide, focusPrompt: field.focusAtEnd, onCommandClick: fillPrompt, quickAction: fillPrompt, completeOnboarding: overlays.completeOnboarding,
      skipOnboarding: overlays.skipOnboarding,
    },
  };
}
