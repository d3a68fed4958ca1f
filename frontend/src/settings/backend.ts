// The settings panel's commands, in one place, with the shapes the back end
// sends. Each returns the reply or rejects with the command's error text.
import { invoke } from "../bridge";
import * as shared from "../lib/backend";
import type { PermissionKind } from "../lib/backend";

export type { OllamaStatus, PermissionStatus } from "../lib/backend";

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

export { CLOUD_PROVIDERS as KEY_PROVIDERS, type CloudProviderId as KeyProvider } from "../providers";

const text = (v: unknown) => (typeof v === "string" ? v : JSON.stringify(v ?? ""));
const list = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

export const backend = {
  getSettings: shared.getSettings,
  saveSettings: shared.saveSettings,
  hasApiKey: shared.hasApiKey,
  setApiKey: shared.setApiKey,
  removeApiKey: shared.removeApiKey,
  testConnection: shared.testProviderConnection,
  ollamaPull: shared.ollamaPull,
  checkPermissions: shared.checkPermissions,
  openPermissionSettings: (kind: string) => shared.openPermissionSettings(kind as PermissionKind),
  getSystemPrompt: async () => text(await invoke("get_system_prompt")),
  saveSystemPrompt: (prompt: string) => invoke<null>("save_system_prompt", { prompt }),
  getLogPath: async () => text(await invoke("get_log_path")),
  openLogs: () => invoke<null>("open_logs"),
  checkForUpdates: () => invoke<UpdateInfo | null>("check_for_updates"),
  installUpdate: () => invoke<null>("install_update"),
  listTriggers: async () => list<Trigger>(await invoke("list_triggers")),
  createTrigger: (trigger: Trigger) => invoke<null>("create_trigger", { trigger }),
  deleteTrigger: (id: string) => invoke<null>("delete_trigger", { id }),
  setTriggerEnabled: (id: string, enabled: boolean) => invoke<null>("set_trigger_enabled", { id, enabled }),
  getAuditLog: async () => list<AuditEntry>(await invoke("get_audit_log", { limit: 100 })),
  listRuns: async () => list<RunRecord>(await invoke("list_runs", { limit: 50 })),
  deleteRun: (id: number) => invoke<null>("delete_run", { id }),
};
