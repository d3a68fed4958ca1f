import type { Monitor } from "../api/wire";
import type { NativeBridge } from "../bridge";

export interface FakeScenario {
  apps?: string[];
  running?: string[];
  /** The names of the tools list_mcp_tools reports (default: the three start-up list tools). */
  tools?: string[];
  iconMapping?: Record<string, string>;
  icons?: Record<string, string>;
  configured?: boolean;
  provider?: string;
  model?: string;
  health?: unknown;
  notes?: string[];
  answers?: Record<string, string | { error: string }>;
  defaultAnswer?: string;
  recordedSteps?: unknown[];
  workflows?: unknown[];
  workflowsUrl?: string;
  monitors?: Monitor[];
  /** The settings record get_settings answers (null: {provider, default ollamaBaseUrl}); save_settings replaces it. */
  settings?: Record<string, unknown> | null;
  /** What get_settings_problem answers (null: the file reads); save_settings clears it. */
  settingsProblem?: string | null;
  /** What get_store_problem answers (null: the store was not found damaged). */
  storeProblem?: string | null;
  /** Stored keys per provider (null: every provider as `configured`); set/remove_api_key change it. */
  keys?: Record<string, boolean> | null;
  /** The ollama_status reply (null: running as `configured`, no models). */
  ollama?: { running: boolean; models: string[] } | null;
  /** test_provider_connection's reply text, or {error} to reject (null: "Connected to {provider}"). */
  testResult?: string | { error: string } | null;
  permissions?: { accessibility: boolean; screenRecording: boolean; automation: boolean; notNeeded?: string[] };
  /** get_system_prompt's reply; a save stores the text, an empty save puts back `defaultPrompt`. */
  systemPrompt?: string;
  defaultPrompt?: string;
  logPath?: string;
  /** check_for_updates' reply, or {error} to reject. */
  update?: { available: boolean; version?: string; body?: string | null } | { error: string } | null;
  /** When set, install_update rejects with it. */
  installError?: string;
  /** ollama_pull's reply text, or {error} to reject (null: "Pulled {model}"). */
  pull?: string | { error: string } | null;
  /** The store's lists; create_trigger refuses a fractional interval as the back end does. */
  triggers?: Record<string, unknown>[];
  audit?: Record<string, unknown>[];
  runs?: Record<string, unknown>[];
}

export interface FakeCall {
  cmd: string;
  args: Record<string, unknown>;
}

export interface FakeBridge {
  api: NativeBridge;
  scenario: Required<FakeScenario>;
  /** The commands the fake answers without a setHandler. */
  handlerNames(): string[];
  calls: FakeCall[];
  window: { width: number; height: number; x: number; y: number };
  callsOf(cmd: string): FakeCall[];
  emit(event: string, payload: unknown): void;
  focus(focused: boolean): void;
  listenerCount(event: string): number;
  focusListenerCount(): number;
  setHandler(cmd: string, fn: (args: Record<string, unknown>) => unknown): void;
  hold(cmd: string): void;
  heldCount(cmd: string): number;
  release(cmd: string, outcome?: { value?: unknown; error?: string }): void;
}

type Operations = Record<string, { args: Record<string, string>; result: string }>;

/** contract/bridge.json as the fake reads it. */
export interface BridgeContract {
  commands: Record<string, { runs: string; args: Record<string, string>; result: string }>;
  events: Record<string, string>;
  window: Operations;
  app: Operations;
  open: Operations;
  refusals: Record<string, string>;
}

declare global {
  function createFakeBridge(scenario?: FakeScenario): FakeBridge;
  var bridgeContract: BridgeContract | undefined;
  /** contract/records.json: the settings records' defaults and the provider catalogue. */
  var bridgeRecords: unknown;
}
