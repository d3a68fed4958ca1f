// The settings panel's commands, in one place, with the shapes the back end
// sends. Each returns the reply or rejects with the command's error text.
import { invoke } from "../bridge";
import type { AppSettings } from "./record";

export interface OllamaStatus {
  running: boolean;
  models: string[];
}
export interface PermissionStatus {
  accessibility: boolean;
  screenRecording: boolean;
  automation: boolean;
}
export interface UpdateInfo {
  available: boolean;
  version?: string | null;
  body?: string | null;
}
export interface Trigger {
  id: string;
  name: string;
  kind: string;
  payload: string;
  intervalSecs: number | null;
  watchPath: string | null;
  enabled: boolean;
}
export interface AuditEntry {
  timestamp: string;
  tool: string;
  args_summary: string;
  decision: string;
  server: string | null;
  ok: boolean;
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

export const KEY_PROVIDERS = ["openai", "anthropic", "openrouter"] as const;
export type KeyProvider = (typeof KEY_PROVIDERS)[number];

const text = (v: unknown) => (typeof v === "string" ? v : JSON.stringify(v ?? ""));
const list = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

export const backend = {
  getSettings: () => invoke<Partial<AppSettings>>("get_settings"),
  saveSettings: (settings: AppSettings) => invoke<null>("save_settings", { settings }),
  hasApiKey: async (provider: KeyProvider) => (await invoke<unknown>("has_api_key_cmd", { provider })) === true,
  setApiKey: (provider: KeyProvider, key: string) => invoke<null>("set_api_key", { provider, key }),
  removeApiKey: (provider: KeyProvider) => invoke<null>("remove_api_key", { provider }),
  testConnection: async (provider: string, model: string, ollamaBaseUrl: string) =>
    text(await invoke("test_provider_connection", { provider, model, ollamaBaseUrl })),
  ollamaStatus: async (baseUrl: string): Promise<OllamaStatus> => {
    const s = await invoke<Partial<OllamaStatus>>("ollama_status", { baseUrl });
    return { running: s?.running === true, models: list<string>(s?.models).filter((m) => typeof m === "string") };
  },
  ollamaPull: async (baseUrl: string, model: string) => text(await invoke("ollama_pull", { baseUrl, model })),
  getSystemPrompt: async () => text(await invoke("get_system_prompt")),
  saveSystemPrompt: (prompt: string) => invoke<null>("save_system_prompt", { prompt }),
  getLogPath: async () => text(await invoke("get_log_path")),
  openLogs: () => invoke<null>("open_logs"),
  checkForUpdates: () => invoke<UpdateInfo | null>("check_for_updates"),
  installUpdate: () => invoke<null>("install_update"),
  checkPermissions: () => invoke<PermissionStatus>("check_permissions"),
  openPermissionSettings: (kind: string) => invoke<null>("open_permission_settings", { kind }),
  listTriggers: async () => list<Trigger>(await invoke("list_triggers")),
  createTrigger: (trigger: Trigger) => invoke<null>("create_trigger", { trigger }),
  deleteTrigger: (id: string) => invoke<null>("delete_trigger", { id }),
  setTriggerEnabled: (id: string, enabled: boolean) => invoke<null>("set_trigger_enabled", { id, enabled }),
  getAuditLog: async () => list<AuditEntry>(await invoke("get_audit_log", { limit: 100 })),
  listRuns: async () => list<RunRecord>(await invoke("list_runs", { limit: 50 })),
  deleteRun: (id: number) => invoke<null>("delete_run", { id }),
};
