// The privacy permissions the tools need.
import { invoke } from "../bridge";
import type { PermissionStatus } from "./wire";

/** The kinds that request_permission and open_permission_settings take. */
export type PermissionKind =
  | "accessibility"
  | "screen_recording"
  | "automation"
  | "files"
  | "microphone"
  | "speech_recognition";

export const NO_PERMISSIONS: PermissionStatus = { accessibility: false, screenRecording: false, automation: false };

/** A status reply with every flag present: a flag that is not `true` reads as not granted. */
export function readPermissionStatus(r: unknown): PermissionStatus {
  if (!r || typeof r !== "object" || Array.isArray(r)) return NO_PERMISSIONS;
  const { accessibility, screenRecording, automation } = r as Record<string, unknown>;
  return { accessibility: accessibility === true, screenRecording: screenRecording === true, automation: automation === true };
}

export const checkPermissions = async () => readPermissionStatus(await invoke("check_permissions"));
export const requestPermission = async (kind: PermissionKind) =>
  readPermissionStatus(await invoke("request_permission", { kind }));
export const openPermissionSettings = (kind: PermissionKind) => invoke("open_permission_settings", { kind });
