// The configuration, key, provider-check, Ollama and permission calls of the
// settings views, over the declared wrappers of api/. Replies are read
// defensively: a malformed one becomes the nearest sound value instead of a
// crash in a view.
import { hasApiKey as hasKey, removeApiKey as removeKey, setApiKey as setKey } from "../api/keys";
import { ollamaPull as pull, ollamaStatus as status } from "../api/ollama";
import {
  checkPermissions as check,
  openPermissionSettings as openPane,
  requestPermission as requestKind,
} from "../api/permissions";
import { testProviderConnection as probe } from "../api/providers";
import { getSettings as loadSettings, saveSettings as storeSettings } from "../api/settings";
import type {
  AppSettings as WireSettings,
  OllamaStatus,
  PermissionStatus as WirePermissionStatus,
  SecuritySettings,
} from "../api/wire";
import { asText } from "./text";

export type { OllamaStatus, SecuritySettings };

/** The settings record as the views hold it: `security` always present. */
export type AppSettings = WireSettings & { security: SecuritySettings };

/** As check_permissions reports it, every flag present. */
export type PermissionStatus = Required<WirePermissionStatus>;

/** The kinds that request_permission and open_permission_settings take. */
export type PermissionKind =
  | "accessibility"
  | "screen_recording"
  | "automation"
  | "files"
  | "microphone"
  | "speech_recognition";

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);

/** The stored settings as sent (merge them over defaults with mergeSettings). */
export async function getSettings(): Promise<Record<string, unknown>> {
  const r: unknown = await loadSettings();
  return isObject(r) ? r : {};
}

export async function saveSettings(settings: AppSettings): Promise<void> {
  await storeSettings(settings);
}

export async function hasApiKey(provider: string): Promise<boolean> {
  return (await hasKey(provider)) === true;
}

export async function setApiKey(provider: string, key: string): Promise<void> {
  await setKey(provider, key);
}

export async function removeApiKey(provider: string): Promise<void> {
  await removeKey(provider);
}

/** The check's success text; rejects with its error text. */
export async function testProviderConnection(provider: string, model: string, ollamaBaseUrl: string): Promise<string> {
  return asText(await probe(provider, model, ollamaBaseUrl));
}

export function readOllamaStatus(r: unknown): OllamaStatus {
  if (!isObject(r)) return { running: false, models: [] };
  const models = Array.isArray(r.models) ? r.models.filter((m): m is string => typeof m === "string") : [];
  return { running: r.running === true, models };
}

export async function ollamaStatus(baseUrl: string): Promise<OllamaStatus> {
  return readOllamaStatus(await status(baseUrl));
}

/** The pull's result text; rejects with its error text. */
export async function ollamaPull(baseUrl: string, model: string): Promise<string> {
  return asText(await pull(model, baseUrl));
}

export const NO_PERMISSIONS: PermissionStatus = {
  accessibility: false,
  screenRecording: false,
  automation: false,
  notNeeded: [],
};

export function readPermissionStatus(r: unknown): PermissionStatus {
  if (!isObject(r)) return NO_PERMISSIONS;
  return {
    accessibility: r.accessibility === true,
    screenRecording: r.screenRecording === true,
    automation: r.automation === true,
    notNeeded: Array.isArray(r.notNeeded) ? r.notNeeded.filter((k): k is string => typeof k === "string") : [],
  };
}

export async function checkPermissions(): Promise<PermissionStatus> {
  return readPermissionStatus(await check());
}

export async function requestPermission(kind: PermissionKind): Promise<PermissionStatus> {
  return readPermissionStatus(await requestKind(kind));
}

export async function openPermissionSettings(kind: PermissionKind): Promise<void> {
  await openPane(kind);
}
