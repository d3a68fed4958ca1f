// The settings panel's commands, in one place, with the shapes the back end
// sends. Each returns the reply or rejects with the command's error text.
import * as agent from "../api/agent";
import * as audit from "../api/audit";
import * as history from "../api/history";
import * as stored from "../api/settings";
import * as triggers from "../api/triggers";
import * as updates from "../api/updates";
import type { AuditEntry, RunRecord, Trigger, UpdateInfo } from "../api/wire";
import * as shared from "../lib/backend";
import type { PermissionKind } from "../lib/backend";
import { asText } from "../lib/text";

export type { OllamaStatus, PermissionStatus } from "../lib/backend";

export type { AuditEntry, RunRecord, Trigger, UpdateInfo } from "../api/wire";

export { CLOUD_PROVIDERS as KEY_PROVIDERS, type CloudProviderId as KeyProvider } from "../providers";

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
  getSystemPrompt: async () => asText(await agent.getSystemPrompt()),
  saveSystemPrompt: agent.saveSystemPrompt,
  getLogPath: async () => asText(await stored.getLogPath()),
  openLogs: stored.openLogs,
  checkForUpdates: async (): Promise<Partial<UpdateInfo> | null> => {
    const r: unknown = await updates.checkForUpdates();
    return r && typeof r === "object" ? (r as Partial<UpdateInfo>) : null;
  },
  installUpdate: updates.installUpdate,
  listTriggers: async () => list<Trigger>(await triggers.listTriggers()),
  createTrigger: triggers.createTrigger,
  deleteTrigger: triggers.deleteTrigger,
  setTriggerEnabled: triggers.setTriggerEnabled,
  getAuditLog: async () => list<AuditEntry>(await audit.getAuditLog(100)),
  listRuns: async () => list<RunRecord>(await history.listRuns(50)),
  deleteRun: history.deleteRun,
};
