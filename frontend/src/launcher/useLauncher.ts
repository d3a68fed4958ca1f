// All view state of the launcher and the actions on it: the prompt flow, local
// commands, the agent path, Retry and Replay, the suggestion rules, the back
// end's events and the page-wide keys (handled here, in one place).
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { Mail, X } from "lucide-react";
import { getRecordedSteps, onAgentStep, onApprovalRequest, respondApproval, sendPrompt } from "../api/agent";
import { openApplication as launchApplication } from "../api/apps";
import { onNewSession, onOpenSettings, onOpenWorkflows } from "../api/window";
import type { AgentStep, ApprovalRequest, RecordedStep } from "../api/wire";
import { appWindow, errorText } from "../bridge";
import { DEFAULT_SUGGESTIONS, type SuggestionItem } from "../lib/commands";
import { classifyError, type ClassifiedError } from "../lib/errors";
import { FORGOTTEN_ANSWER, matchLocalCommand, notesAnswer, rememberedAnswer } from "../lib/localCommands";
import { buildSuggestions } from "../lib/suggestions";
import { FIELD_MAX_HEIGHT, FIELD_MIN_HEIGHT } from "../components/PromptInput";

export const ONBOARDING_KEY = "quillark.onboardingComplete";
const MAIL_QUESTION = "Do you want to read the email content?";
const MAIL_FOLLOW_UP: SuggestionItem[] = [
  { icon: Mail, label: "Yes", prompt: "read email", category: "Mail" },
  { icon: X, label: "No", prompt: "no thanks", category: "Mail" },
];

const asText = (v: unknown) => (typeof v === "string" ? v : JSON.stringify(v ?? ""));

export interface LauncherDeps {
  mcpLoading: boolean;
  appsLoading: boolean;
  allApps: string[];
  runningApps: string[];
  quickNotes: string[];
  addNote: (text: string) => string[];
  clearNotes: () => void;
  configured: boolean;
  adjust: () => void;
}

export function useLauncher(d: LauncherDeps) {
  const [prompt, setPrompt] = useState("");
  const [running, setRunning] = useState(false);
  const [answer, setAnswer] = useState("");
  const [steps, setSteps] = useState<AgentStep[]>([]);
  const [suggestions, setSuggestions] = useState<readonly SuggestionItem[]>(DEFAULT_SUGGESTIONS);
  const [showSuggestions, setShowSuggestions] = useState(false);
  const [selectedIndex, setSelectedIndex] = useState(0);
  const [suggestionPicked, setSuggestionPicked] = useState(false);
  const [showCommandMenu, setShowCommandMenu] = useState(false);
  const [showLibrary, setShowLibrary] = useState(false);
  const [showSettings, setShowSettings] = useState(false);
  const [showWorkflows, setShowWorkflows] = useState(false);
  const [showOnboarding, setShowOnboarding] = useState(false);
  const [readinessExpanded, setReadinessExpanded] = useState(false);
  const [pendingApproval, setPendingApproval] = useState<ApprovalRequest | null>(null);
  const [recordedSteps, setRecordedSteps] = useState<RecordedStep[]>([]);
  const [error, setError] = useState<ClassifiedError | null>(null);

  const textareaRef = useRef<HTMLTextAreaElement>(null);
  const lastPrompt = useRef("");
  // Guards read synchronously, so a second Enter before the next render starts nothing.
  const runningRef = useRef(false);
  const skipRebuild = useRef(false);
  const depsRef = useRef(d);
  depsRef.current = d;

  const startRunning = () => {
    runningRef.current = true;
    setRunning(true);
  };
  const stopRunning = () => {
    runningRef.current = false;
    setRunning(false);
  };

  const resetFieldHeight = () => {
    if (textareaRef.current) textareaRef.current.style.height = `${FIELD_MIN_HEIGHT}px`;
  };

  const focusFieldAtEnd = () =>
    setTimeout(() => {
      const el = textareaRef.current;
      if (!el) return;
      el.focus();
      el.setSelectionRange(el.value.length, el.value.length);
    }, 0);

  const onChange = (text: string) => {
    setPrompt(text);
    setSuggestionPicked(false);
    if (text !== "" && answer !== "") setAnswer("");
    const el = textareaRef.current;
    if (el) {
      el.style.height = "auto";
      el.style.height = `${Math.min(Math.max(el.scrollHeight, FIELD_MIN_HEIGHT), FIELD_MAX_HEIGHT)}px`;
    }
    setTimeout(depsRef.current.adjust, 0);
  };

  const openApplication = async (appName: string) => {
    startRunning();
    setAnswer("");
    setShowSuggestions(false);
    try {
      setAnswer(asText(await launchApplication(appName)));
    } catch (e) {
      setAnswer(`Error: ${errorText(e)}`);
    } finally {
      stopRunning();
    }
  };

  const runAgent = async (p: string) => {
    lastPrompt.current = p;
    startRunning();
    setAnswer("");
    setError(null);
    setSteps([]);
    setRecordedSteps([]);
    setShowSuggestions(false);
    resetFieldHeight();
    try {
      const text = asText(await sendPrompt(p));
      setAnswer(text);
      if (text.includes(MAIL_QUESTION)) {
        // Set with the answer, so the rebuild that the new answer causes keeps these two.
        skipRebuild.current = true;
        setSuggestions(MAIL_FOLLOW_UP);
        setShowSuggestions(true);
        setSelectedIndex(0);
      }
      try {
        const rec = await getRecordedSteps();
        setRecordedSteps(Array.isArray(rec) ? (rec as RecordedStep[]) : []);
      } catch {
        setRecordedSteps([]);
      }
    } catch (e) {
      setError(classifyError(e));
    } finally {
      stopRunning();
    }
  };

  const submitText = (text: string) => {
    const { mcpLoading, appsLoading, allApps, quickNotes, addNote, clearNotes, configured } = depsRef.current;
    const p = text.trim();
    if (p === "" || runningRef.current || mcpLoading || appsLoading) return;
    setSuggestionPicked(false);
    const local = matchLocalCommand(p, allApps);
    if (local) {
      setPrompt("");
      resetFieldHeight();
      switch (local.kind) {
        case "remember":
          setAnswer(rememberedAnswer(local.note, addNote(local.note).length));
          return;
        case "recall":
          setAnswer(notesAnswer(quickNotes));
          return;
        case "forget":
          clearNotes();
          setAnswer(FORGOTTEN_ANSWER);
          return;
        case "open":
          void openApplication(local.appName);
          return;
      }
    }
    if (!configured) {
      setShowSuggestions(false);
      setShowOnboarding(true);
      return;
    }
    setPrompt("");
    void runAgent(p);
  };

  const submit = () => submitText(prompt);

  const retry = () => {
    if (lastPrompt.current && !runningRef.current) void runAgent(lastPrompt.current);
  };

  const replay = async (p: string) => {
    if (runningRef.current) return;
    setShowSettings(false);
    startRunning();
    setAnswer("");
    setSteps([]);
    setRecordedSteps([]);
    try {
      setAnswer(asText(await sendPrompt(p)));
      try {
        const rec = await getRecordedSteps();
        if (Array.isArray(rec)) setRecordedSteps(rec as RecordedStep[]);
      } catch {
        // Leaves the recorded steps empty.
      }
    } catch (e) {
      setAnswer(`Error: ${errorText(e)}`);
    } finally {
      stopRunning();
    }
  };

  const chooseSuggestion = (item: SuggestionItem) => {
    if (item.category === "App" && item.prompt.startsWith("Open ")) {
      setShowSuggestions(false);
      setPrompt("");
      resetFieldHeight();
      void openApplication(item.label);
    } else if (item.category === "App" && item.prompt.startsWith("Quit ")) {
      setPrompt(item.prompt);
      submitText(item.prompt);
    } else {
      setSuggestionPicked(true);
      setPrompt(item.prompt);
      setShowSuggestions(false);
      focusFieldAtEnd();
    }
  };

  const clear = () => {
    setAnswer("");
    setError(null);
    setSteps([]);
    setRecordedSteps([]);
    setTimeout(depsRef.current.adjust, 0);
  };

  const decide = (requestId: string, approved: boolean) => {
    respondApproval(requestId, approved).catch(() => {});
    setPendingApproval(null);
  };

  // Suggestions follow the prompt, the answer and the application lists.
  useEffect(() => {
    if (suggestionPicked) return;
    if (skipRebuild.current) {
      skipRebuild.current = false;
      return;
    }
    const r = buildSuggestions(prompt, answer !== "", d.allApps, d.runningApps, suggestions);
    setSuggestions(r.items);
    setShowSuggestions(r.open);
    if (r.resetSelection) setSelectedIndex(0);
    if (r.refit) {
      const t = setTimeout(depsRef.current.adjust, 10);
      return () => clearTimeout(t);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [prompt, answer, d.runningApps, d.allApps, suggestionPicked]);

  // The back end's events.
  useEffect(() => {
    const stops = [
      // Payloads come from outside the page: anything but an object is dropped.
      onAgentStep((s) => {
        if (s && typeof s === "object" && s.kind !== "final") setSteps((list) => [...list, s]);
      }),
      onApprovalRequest((r) => {
        if (r && typeof r === "object" && typeof r.id === "string") setPendingApproval(r);
      }),
      onOpenSettings(() => setShowSettings(true)),
      onOpenWorkflows(() => setShowWorkflows(true)),
      onNewSession(() => {
        setAnswer("");
        setSteps([]);
        setPrompt("");
        setPendingApproval(null);
        setRecordedSteps([]);
        setError(null);
        resetFieldHeight();
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, []);

  // A disabled field drops its focus; give it back once start-up or a run is over,
  // so the user can type again without a click.
  const busy = running || d.mcpLoading || d.appsLoading;
  useEffect(() => {
    if (!busy) textareaRef.current?.focus();
  }, [busy]);

  // Focus: shortly after mount, and whenever the window gains focus.
  useEffect(() => {
    const first = setTimeout(() => textareaRef.current?.focus(), 100);
    let later: ReturnType<typeof setTimeout> | undefined;
    let stop: (() => void) | undefined;
    try {
      stop = appWindow.onFocusChanged((focused) => {
        if (!focused) return;
        clearTimeout(later);
        later = setTimeout(() => textareaRef.current?.focus(), 50);
      });
    } catch (e) {
      console.error("Focus listener error:", e);
    }
    return () => {
      clearTimeout(first);
      clearTimeout(later);
      stop?.();
    };
  }, []);

  // Page-wide keys. The handler reads the latest state through a ref, so it is registered once.
  const latest = useRef({ showSettings, showCommandMenu, showWorkflows, showLibrary, answer, error });
  latest.current = { showSettings, showCommandMenu, showWorkflows, showLibrary, answer, error };
  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      const s = latest.current;
      if (e.key === "Escape") {
        if (s.showSettings) setShowSettings(false);
        else if (s.showCommandMenu) setShowCommandMenu(false);
        else if (s.showWorkflows) setShowWorkflows(false);
        else if (s.showLibrary) setShowLibrary(false);
        else if (s.answer !== "" || s.error) {
          setAnswer("");
          setError(null);
        } else setShowSuggestions(false);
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
  }, []);

  // The prompt field's own keys; Escape bubbles to the page-wide handler above.
  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    // Keys that confirm an input-method composition belong to it, not to the launcher.
    if (e.nativeEvent.isComposing) return;
    const listOpen = showSuggestions && suggestions.length > 0;
    if (listOpen && e.key === "ArrowDown") {
      e.preventDefault();
      setSelectedIndex((i) => Math.min(i + 1, suggestions.length - 1));
    } else if (listOpen && e.key === "ArrowUp") {
      e.preventDefault();
      setSelectedIndex((i) => Math.max(i - 1, 0));
    } else if (listOpen && e.key === "Tab") {
      e.preventDefault();
      const item = suggestions[selectedIndex];
      if (item) chooseSuggestion(item);
    } else if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      const item = listOpen ? suggestions[selectedIndex] : undefined;
      if (item) chooseSuggestion(item);
      else submit();
    }
  };

  const onCommandClick = (text: string) => {
    setPrompt(text);
    focusFieldAtEnd();
  };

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
    state: {
      prompt, running, answer, steps, suggestions, showSuggestions, selectedIndex, showCommandMenu,
      showLibrary, showSettings, showWorkflows, showOnboarding, readinessExpanded, pendingApproval,
      recordedSteps, error,
    },
    set: {
      setShowCommandMenu, setShowLibrary, setShowSettings, setShowWorkflows, setShowOnboarding,
      setReadinessExpanded, setAnswer, setError, setPrompt,
    },
    textareaRef,
    actions: {
      onChange, onKeyDown, submit, retry, replay, chooseSuggestion, clear, decide, onCommandClick,
      completeOnboarding, skipOnboarding,
    },
  };
}
