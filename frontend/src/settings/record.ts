// The settings record as the panel edits it: the shared defaults plus the
// budget defaults, the merge of a loaded record over them, and the rules of
// the budget fields.
import type { AppSettings as StoredSettings } from "../lib/backend";
import { defaultSettings, mergeSettings } from "../providers";

export type { SecuritySettings } from "../lib/backend";
export type AppSettings = StoredSettings & { maxStepsPerSession: number; maxCostUsdPerSession: number };

export const POLICIES = ["auto", "ask", "deny"] as const;

export const DEFAULT_SETTINGS: AppSettings = { ...defaultSettings(), maxStepsPerSession: 8, maxCostUsdPerSession: 0.5 };

/** The loaded record merged over the panel's defaults (a reply that is not an object keeps them). */
export const mergeLoaded = (loaded: Record<string, unknown>) => mergeSettings(DEFAULT_SETTINGS, loaded) as AppSettings;

const typed = (text: string) => (text.trim() === "" ? NaN : Number(text));

/** "Max steps": the larger of 1 and the typed number; 1 for an empty or unreadable entry. */
export function stepsFromField(text: string): number {
  const n = typed(text);
  return Number.isFinite(n) ? Math.max(1, n) : 1;
}

/** "Max cost (USD)": the larger of 0 and the typed number; 0 for an empty or unreadable entry. */
export function costFromField(text: string): number {
  const n = typed(text);
  return Number.isFinite(n) ? Math.max(0, n) : 0;
}
