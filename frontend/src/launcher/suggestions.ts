// Rebuilding the suggestion drop-down from what the user typed.
import { isBlank } from "../lib/text";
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
// One empty list for every prompt that matches nothing, so such a key leaves the list as it was.
const NO_ITEMS: readonly SuggestionItem[] = [];

// Enough of the trimmed prompt to tell a mail prompt by its start.
const MAIL_PREFIX = Math.max(...MAIL_PROMPTS.map((m) => m.length)) + 8;
const DEFAULT_TEXTS = DEFAULT_SUGGESTIONS.flatMap((s) => [s.label, s.category, s.prompt]);

// Lower-casing never shortens a text and at most triples it (a generous
// bound), so a needle longer than three times every haystack is in none of
// them, whatever the case.
function couldMatch(needle: string, haystacks: readonly string[]): boolean {
  return haystacks.some((h) => needle.length <= 3 * h.length);
}

export function buildSuggestions(
  prompt: string,
  answerShown: boolean,
  allApps: readonly string[],
  runningApps: readonly string[],
  current: readonly SuggestionItem[],
): SuggestionState {
  if (isBlank(prompt)) {
    return { items: DEFAULT_SUGGESTIONS, open: false, resetSelection: false, refit: true };
  }
  const quitMode = QUIT_MODE.test(prompt);
  const trimmed = prompt.trim();
  const candidates = quitMode ? runningApps : allApps;
  // A text longer than every candidate can match none of them: a long prompt is not
  // lower-cased in full on every key.
  const stripped = trimmed.replace(LEADING_VERB, "").trim() || trimmed;
  const matches = couldMatch(stripped, candidates)
    ? candidates.filter((a) => a.toLowerCase().includes(stripped.toLowerCase())).slice(0, MAX_APP_MATCHES)
    : [];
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
  const lower = trimmed.slice(0, MAIL_PREFIX).toLowerCase();
  if (MAIL_PROMPTS.some((m) => lower.startsWith(m))) {
    return { items: current, open: false, resetSelection: false, refit: false };
  }
  const q = couldMatch(prompt, DEFAULT_TEXTS) ? prompt.toLowerCase() : null;
  const found =
    q === null
      ? NO_ITEMS
      : DEFAULT_SUGGESTIONS.filter(
          (s) => s.label.toLowerCase().includes(q) || s.category.toLowerCase().includes(q) || s.prompt.toLowerCase().includes(q),
        );
  const items = found.length === 0 ? NO_ITEMS : found;
  return { items, open: items.length > 0 && !answerShown, resetSelection: true, refit: true };
}
