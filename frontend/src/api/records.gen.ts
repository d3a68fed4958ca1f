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

/** One step of an agent run, as the "agent-step" event reports it. */
export interface AgentStep {
  step: number;
  kind: "tool_call" | "tool_result" | "final" | "budget" | (string & {});
  tool?: string;
  summary: string;
}

/** A tool call waiting for the user's decision ("approval-request"); keys in name order. */
export interface ApprovalRequest {
  args: unknown;
  id: string;
  /** For a file tool: the places its path gate judged, "~" expanded and ".." removed. */
  paths?: string[];
  risk: string;
  tool: string;
}

/** One tool call of the last interactive run, replayable as a workflow step. */
export interface RecordedStep {
  action: string;
  params: unknown;
}

/** One step of a workflow as stored and replayed; delay in milliseconds before it (not before the first). */
export interface WorkflowStep {
  action: string;
  params?: unknown;
  delay?: number;
}

/** A workflow document, stored as the page saves it; the back end reads id and steps. */
export interface Workflow {
  id: string;
  name: string;
  description?: string;
  icon?: string;
  /** Shown as a label only; no shortcut is registered for it. */
  hotkey?: string;
  steps: readonly WorkflowStep[];
}

export interface Size {
  width: number;
  height: number;
}

export interface Point {
  x: number;
  y: number;
}

/** A display as the window operations report it (logical size and position). */
export interface Monitor {
  name: string | null;
  size: Size;
  position: Point;
  scaleFactor: number;
}

export interface ProbeResult {
  ok: boolean;
  message: string;
}

export interface McpHealth {
  serversTotal: number;
  serversStarted: number;
  tools: number;
  /** The configuration file the latest start read (full path; "" before any start). */
  configPath?: string;
  /** The latest start's error text ("" when it went through), whoever started it. */
  startError?: string;
}

export interface PermissionStatus {
  accessibility: boolean;
  screenRecording: boolean;
  automation?: boolean;
  /** The permission kinds this desktop has no counterpart for. */
  notNeeded?: string[];
}

export interface HealthReport {
  provider: ProbeResult;
  mcp: McpHealth;
  permissions: PermissionStatus;
}

export interface OllamaStatus {
  running: boolean;
  models: string[];
}

export interface RunRecord {
  id: number;
  prompt: string;
  response: string;
  stepsJson: string;
  createdAt: string;
  provider: string;
  model: string;
}

export interface AuditEntry {
  timestamp: string;
  tool: string;
  args_summary: string;
  decision: string;
  server: string | null;
  ok: boolean;
}

export interface Trigger {
  id: string;
  name: string;
  kind: "prompt" | "workflow";
  payload: string;
  intervalSecs?: number | null;
  watchPath?: string | null;
  enabled?: boolean;
}

/** A trigger's run ended ("trigger-result"). */
export interface TriggerResult {
  id: string;
  name: string;
  ok: boolean;
  text: string;
}

export interface MemoryUsage {
  totalBytes: number;
  totalMB: number;
}

export interface UpdateInfo {
  available: boolean;
  version: string | null;
  body: string | null;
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
  /** How its keys usually start ("": no key). */
  keyPrefix: string;
  /** Where its keys are made, and where its models are listed ("": none). */
  keysPage: string;
  modelsPage: string;
  /** The settings panel's one-click models, in order. */
  modelChips: readonly { id: string; label: string }[];
  /** How many of modelChips the first-run wizard offers. */
  onboardingChips: number;
}

export const PROVIDER_CATALOGUE: readonly ProviderDecl[] = [
  {"id":"openai","label":"OpenAI","choiceLabel":"OpenAI","defaultModel":"gpt-4o-mini","choiceModel":"gpt-4o-mini","keyAccount":"openai","check":"key","inputUsdPerMillionTokens":{"gpt-4o":2.5,"gpt-4o-mini":0.15,"gpt-4.1":2,"gpt-4.1-mini":0.4,"gpt-4.1-nano":0.1,"gpt-4-turbo":10,"gpt-3.5-turbo":0.5},"keyPrefix":"sk-","keysPage":"","modelsPage":"","modelChips":[{"id":"gpt-4o-mini","label":"GPT-4o mini"},{"id":"gpt-4o","label":"GPT-4o"},{"id":"gpt-4.1","label":"GPT-4.1"},{"id":"gpt-4.1-mini","label":"GPT-4.1 mini"},{"id":"gpt-4.1-nano","label":"GPT-4.1 nano"},{"id":"o3-mini","label":"o3-mini"}],"onboardingChips":4},
  {"id":"anthropic","label":"Anthropic","choiceLabel":"Anthropic","defaultModel":"claude-sonnet-4-5","choiceModel":"claude-sonnet-4-5","keyAccount":"anthropic","check":"key","inputUsdPerMillionTokens":{"claude-opus-4-5":15,"claude-sonnet-4-5":3,"claude-haiku-3-5":0.8},"keyPrefix":"sk-ant-","keysPage":"","modelsPage":"","modelChips":[{"id":"claude-sonnet-4-5","label":"Claude Sonnet 4.5"},{"id":"claude-haiku-3-5","label":"Claude Haiku 3.5"},{"id":"claude-opus-4-5","label":"Claude Opus 4.5"}],"onboardingChips":3},
  {"id":"openrouter","label":"OpenRouter","choiceLabel":"OpenRouter","defaultModel":"openai/gpt-4o-mini","choiceModel":"openai/gpt-4o-mini","keyAccount":"openrouter","check":"key","inputUsdPerMillionTokens":{},"keyPrefix":"sk-or-","keysPage":"https://openrouter.ai/keys","modelsPage":"https://openrouter.ai/models","modelChips":[{"id":"openai/gpt-4o-mini","label":"GPT-4o mini"},{"id":"openai/gpt-4o","label":"GPT-4o"},{"id":"anthropic/claude-3.5-sonnet","label":"Claude Sonnet 3.5"},{"id":"anthropic/claude-3.5-haiku","label":"Claude Haiku 3.5"},{"id":"google/gemini-2.0-flash-001","label":"Gemini 2.0 Flash"},{"id":"meta-llama/llama-3.3-70b-instruct","label":"Llama 3.3 70B"},{"id":"mistralai/mistral-small-3.1-24b-instruct","label":"Mistral Small 3.1"}],"onboardingChips":6},
  {"id":"ollama","label":"Ollama","choiceLabel":"Ollama (local)","defaultModel":"","choiceModel":"llama3.1","keyAccount":"","check":"ollama","inputUsdPerMillionTokens":{},"keyPrefix":"","keysPage":"","modelsPage":"","modelChips":[],"onboardingChips":0},
];
