// The commands of configuration, keys, provider checks, Ollama and privacy
// permissions, as typed calls. Replies are read defensively: a malformed reply
// becomes the nearest sound value instead of a crash in a view.
import * as keys from "../api/keys";
import * as ollama from "../api/ollama";
import * as permissions from "../api/permissions";
import * as providers from "../api/providers";
import * as settingsApi from "../api/settings";
import type { AppSettings as WireSettings, OllamaStatus, PermissionStatus, SecuritySettings } from "../api/wire";

export type { OllamaStatus, PermissionStatus, SecuritySettings };

/** The settings file's record as the page holds it: always with its security part; budget keys are absent until the back end fills them. */
export interface AppSettings extends WireSettings {
  security: SecuritySettings;
}

/** The kinds that request_permission and open_permission_settings take. */
export type PermissionKind =
  | "accessibility"
  | "screen_recording"
  | "automation"
  | "files"
  | "microphone"
  | "speech_recognition";

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);
const asText = (v: unknown) => (typeof v === "string" ? v : JSON.stringify(v ?? ""));

/** The stored settings as sent (merge them over defaults with mergeSettings). */
export async function getSettings(): Promise<Record<string, unknown>> {
  const r: unknown = await settingsApi.getSettings();
  return isObject(r) ? r : {};
}

export async function saveSettings(settings: AppSettings): Promise<void> {
  await settingsApi.saveSettings(settings);
}

export async function hasApiKey(provider: string): Promise<boolean> {
  return (await keys.hasApiKey(provider)) === true;
}

export async function setApiKey(provider: string, key: string): Promise<void> {
  await keys.setApiKey(provider, key);
}

export async function removeApiKey(provider: string): Promise<void> {
  await keys.removeApiKey(provider);
}

/** The check's success text; rejects with its error text. */
export async function testProviderConnection(provider: string, model: string, ollamaBaseUrl: string): Promise<string> {
  return asText(await providers.testProviderConnection(provider, model, ollamaBaseUrl));
}

export function readOllamaStatus(r: unknown): OllamaStatus {
  if (!isObject(r)) return { running: false, models: [] };
  const models = Array.isArray(r.models) ? r.models.filter((m): m is string => typeof m === "string") : [];
  return { running: r.running === true, models };
}

export async function ollamaStatus(baseUrl: string): Promise<OllamaStatus> {
  return readOllamaStatus(await ollama.ollamaStatus(baseUrl));
}

/** The pull's result text; rejects with its error text. */
export async function ollamaPull(baseUrl: string, model: string): Promise<string> {
  return asText(await ollama.ollamaPull(model, baseUrl));
}

export const NO_PERMISSIONS: PermissionStatus = { accessibility: false, screenRecording: false, automation: false };

export function readPermissionStatus(r: unknown): PermissionStatus {
  if (!isObject(r)) return NO_PERMISSIONS;
  return {
    accessibility: r.accessibility === true,
    screenRecording: r.screenRecording === true,
    automation: r.automation === true,
  };
}

export async function checkPermissions(): Promise<PermissionStatus> {
  return readPermissionStatus(await permissions.checkPermissions());
}

export async function requestPermission(kind: PermissionKind): Promise<PermissionStatus> {
  return readPermissionStatus(await permissions.requestPermission(kind));
}

export async function openPermissionSettings(kind: PermissionKind): Promise<void> {
  await permissions.openPermissionSettings(kind);
}
