// Turns a failed run's error text into what the error card shows.
import { errorText } from "../bridge";
import { shorten } from "../lib/text";

export type ErrorCategory = "provider" | "budget" | "tool" | "unknown";

export interface ClassifiedError {
  category: ErrorCategory;
  message: string;
  raw: string;
}

const KEY_WORDS = ["api key", "401", "unauthorized"];
const REACH_WORDS = [
  "openai api error",
  "ollama error",
  "no response from",
  "connection refused",
  "doesn't support tool calling",
  "does not support tool",
];
const TOOL_TEXT_LIMIT = 140;

export function classifyError(value: unknown): ClassifiedError {
  const raw = errorText(value);
  const t = raw.toLowerCase();
  const has = (w: string) => t.includes(w);
  if (KEY_WORDS.some(has)) {
    return { category: "provider", message: "Couldn't reach the AI provider. Check your API key in Settings.", raw };
  }
  if (REACH_WORDS.some(has)) {
    return {
      category: "provider",
      message: "Couldn't reach the AI provider. Check your connection and settings.",
      raw,
    };
  }
  if (has("budget")) return { category: "budget", message: raw, raw };
  if (has("tool") && (has("error") || has("failed"))) {
    return { category: "tool", message: "A tool failed: " + shorten(raw, TOOL_TEXT_LIMIT), raw };
  }
  return { category: "unknown", message: "Something went wrong. You can retry your last request.", raw };
}

export function isBudgetAnswer(answer: string): boolean {
  return answer.includes("Reached the cost budget") || answer.includes("Reached the step budget");
}
