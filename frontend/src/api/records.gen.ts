// Generated from contract/records.json by scripts/contract-types.mjs; do not edit.

export interface SecuritySettings {
  globalDefault: string;
  toolOverrides: Record<string, string>;
  allowedPaths: string[];
}

/** SecuritySettings with the back end's defaults, a fresh copy on every call. */
export function defaultSecuritySettings(): SecuritySettings {
  return {
    globalDefault: "ask",
    toolOverrides: {},
    allowedPaths: [],
  };
}

export interface AppSettings {
  provider: string;
  model: string;
  ollamaBaseUrl: string;
  security: SecuritySettings;
  maxStepsPerSession: number;
  maxCostUsdPerSession: number;
}

/** AppSettings with the back end's defaults, a fresh copy on every call. */
export function defaultAppSettings(): AppSettings {
  return {
    provider: "openai",
    model: "gpt-4o-mini",
    ollamaBaseUrl: "http://localhost:11434",
    security: defaultSecuritySettings(),
    maxStepsPerSession: 8,
    maxCostUsdPerSession: 0.5,
  };
}

/** The providers, in the order the page offers them; the first stands for any unknown id. */
export type ProviderId = "openai" | "anthropic" | "openrouter" | "ollama";
/** The providers whose readiness is a stored key. */
export type KeyedProviderId = "openai" | "anthropic" | "openrouter";

export interface ProviderDecl {
  id: ProviderId;
  /** As texts name it. */
  label: string;
  /** On its button. */
  choiceLabel: string;
  /** What an empty model setting means on the back end ("": none). */
  defaultModel: string;
  /** Put in place when the user picks the provider. */
  choiceModel: string;
  /** The key store's account ("": no key). */
  keyAccount: string;
  /** How its readiness is checked: a stored key for keyAccount, or the Ollama server's answer. */
  check: "key" | "ollama";
  /** US dollars per million input tokens, by exact model name. */
  inputUsdPerMillionTokens: Readonly<Record<string, number>>;
}

export const PROVIDER_CATALOGUE: readonly ProviderDecl[] = [
  {"id":"openai","label":"OpenAI","choiceLabel":"OpenAI","defaultModel":"gpt-4o-mini","choiceModel":"gpt-4o-mini","keyAccount":"openai","check":"key","inputUsdPerMillionTokens":{"gpt-4o":2.5,"gpt-4o-mini":0.15,"gpt-4.1":2,"gpt-4.1-mini":0.4,"gpt-4.1-nano":0.1,"gpt-4-turbo":10,"gpt-3.5-turbo":0.5}},
  {"id":"anthropic","label":"Anthropic","choiceLabel":"Anthropic","defaultModel":"claude-sonnet-4-5","choiceModel":"claude-sonnet-4-5","keyAccount":"anthropic","check":"key","inputUsdPerMillionTokens":{"claude-opus-4-5":15,"claude-sonnet-4-5":3,"claude-haiku-3-5":0.8}},
  {"id":"openrouter","label":"OpenRouter","choiceLabel":"OpenRouter","defaultModel":"openai/gpt-4o-mini","choiceModel":"openai/gpt-4o-mini","keyAccount":"openrouter","check":"key","inputUsdPerMillionTokens":{}},
  {"id":"ollama","label":"Ollama","choiceLabel":"Ollama (local)","defaultModel":"","choiceModel":"llama3.1","keyAccount":"","check":"ollama","inputUsdPerMillionTokens":{}},
];
