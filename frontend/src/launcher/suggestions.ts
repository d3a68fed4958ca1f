// Rebuilding the suggestion drop-down from what the user typed.
import { DEFAULT_SUGGESTIONS, iconForApp, type SuggestionItem } from "./commands";

export interface SuggestionState {
  items: readonly SuggestionItem[];
  open: boolean;
  /** Whether the selection goes back to the first item. */
  resetSelection: boolean;
  /** The mail-prompt case: the list closes and nothing else changes, not even a re-fit. */
  refit: boolean;
}

const QUIT_MODE = /^(quit|close|exit|kill)\s/i;
const LEADING_VERB = /^(open|launch|start|quit|close|exit|kill)\s+/i;
const MAIL_PROMPTS = ["read email", "check mail", "unread emails", "send email", "search emails"];
const MAX_APP_MATCHES = 8;

export function buildSuggestions(
  prompt: string,
  answerShown: boolean,
  allApps: readonly string[],
  runningApps: readonly string[],
  current: readonly SuggestionItem[],
): SuggestionState {
  if (prompt.trim() === "") {
    return { items: DEFAULT_SUGGESTIONS, open: false, resetSelection: false, refit: true };
  }
  const quitMode = QUIT_MODE.test(prompt);
  const trimmed = prompt.trim();
  const sought = (trimmed.replace(LEADING_VERB, "").trim() || trimmed).toLowerCase();
  const candidates = quitMode ? runningApps : allApps;
  const matches = candidates.filter((a) => a.toLowerCase().includes(sought)).slice(0, MAX_APP_MATCHES);
  if (matches.length > 0) {
    const items = matches.map((app) => ({
      icon: iconForApp(app),
      label: app,
      prompt: `${quitMode ? "Quit" : "Open"} ${app}`,
      category: "App",
      isRunning: runningApps.includes(app),
    }));
    return { items, open: !answerShown, resetSelection: true, refit: true };
  }
  const lower = trimmed.toLowerCase();
  if (MAIL_PROMPTS.some((m) => lower.startsWith(m))) {
    return { items: current, open: false, resetSelection: false, refit: false };
  }
  const q = prompt.toLowerCase();
  const items = DEFAULT_SUGGESTIONS.filter(
    (s) => s.label.toLowerCase().includes(q) || s.category.toLowerCase().includes(q) || s.prompt.toLowerCase().includes(q),
  );
  return { items, open: items.length > 0 && !answerShown, resetSelection: true, refit: true };
}
