// The settings record as the panel edits it: its defaults, the merge of a
// loaded record over them, and the rules of the budget fields.
export interface SecuritySettings {
  globalDefault: string;
  toolOverrides: Record<string, string>;
  allowedPaths: string[];
}

export interface AppSettings {
  provider: string;
  model: string;
  ollamaBaseUrl: string;
  security: SecuritySettings;
  maxStepsPerSession: number;
  maxCostUsdPerSession: number;
}

export const DEFAULT_OLLAMA_URL = "http://localhost:11434";
export const POLICIES = ["auto", "ask", "deny"] as const;

export const DEFAULT_SETTINGS: AppSettings = {
  provider: "openai",
  model: "gpt-4o-mini",
  ollamaBaseUrl: DEFAULT_OLLAMA_URL,
  security: { globalDefault: "ask", toolOverrides: {}, allowedPaths: [] },
  maxStepsPerSession: 8,
  maxCostUsdPerSession: 0.5,
};

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);

/** The loaded record key by key over the defaults, its security key by key over theirs. */
export function mergeSettings(loaded: unknown): AppSettings {
  if (!isObject(loaded)) return DEFAULT_SETTINGS;
  const security = isObject(loaded.security) ? loaded.security : {};
  return {
    ...DEFAULT_SETTINGS,
    ...loaded,
    security: { ...DEFAULT_SETTINGS.security, ...security },
  } as AppSettings;
}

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
