// The permission catalogue shown on the Permissions tab. Statuses come from
// check_permissions, linked through each entry's settingsKind; entries the
// back end has no probe for stay "unknown".
import type { LucideIcon } from "lucide-react";
import {
  Bluetooth, Bot, Chromium, Cog, FolderOpen, Globe, Headphones, MessageSquare, Mic, Music, Video, Wifi,
} from "lucide-react";
import type { PermissionKind } from "../api/permissions";
import type { PermissionStatus } from "../api/wire";

export type PermissionState = "granted" | "denied" | "unknown";
export type CategoryKey = "system" | "apps" | "files" | "network" | "media" | "automation";
type Icon = LucideIcon;

export interface PermissionEntry {
  id: string;
  name: string;
  description: string;
  category: CategoryKey;
  required: boolean;
  settingsKind?: PermissionKind;
  icon: Icon;
}

export const CATALOGUE: readonly PermissionEntry[] = [
  { id: "apple_events", name: "Apple Events (Automation)", description: "Application control and system automation", category: "automation", required: true, settingsKind: "automation", icon: Bot },
  { id: "system_events", name: "System Events", description: "System control, keyboard and mouse", category: "automation", required: true, settingsKind: "accessibility", icon: Cog },
  { id: "finder_access", name: "Finder Access", description: "File management and trash operations", category: "files", required: true, settingsKind: "files", icon: FolderOpen },
  { id: "safari_automation", name: "Safari Automation", description: "Safari browser control", category: "apps", required: false, settingsKind: "automation", icon: Globe },
  { id: "music_automation", name: "Music App Automation", description: "Music app control", category: "media", required: false, settingsKind: "automation", icon: Music },
  { id: "spotify_automation", name: "Spotify Automation", description: "Spotify app control", category: "media", required: false, settingsKind: "automation", icon: Headphones },
  { id: "chrome_automation", name: "Chrome Automation", description: "Chrome browser control", category: "apps", required: false, settingsKind: "automation", icon: Chromium },
  { id: "screen_recording", name: "Screen Recording", description: "Screen recording and screenshots", category: "media", required: false, settingsKind: "screen_recording", icon: Video },
  { id: "microphone", name: "Microphone Access", description: "Microphone access for voice commands", category: "system", required: false, settingsKind: "microphone", icon: Mic },
  { id: "speech_recognition", name: "Speech Recognition", description: "Speech recognition", category: "system", required: false, settingsKind: "speech_recognition", icon: MessageSquare },
  { id: "network_access", name: "Network Access", description: "Network and internet access", category: "network", required: true, icon: Wifi },
  { id: "bluetooth_control", name: "Bluetooth Control", description: "Bluetooth control (requires blueutil)", category: "network", required: false, icon: Bluetooth },
];

export const CATEGORIES: readonly { key: CategoryKey; label: string; icon: Icon }[] = [
  { key: "system", label: "System", icon: Cog },
  { key: "apps", label: "Apps", icon: Globe },
  { key: "files", label: "Files", icon: FolderOpen },
  { key: "network", label: "Network", icon: Wifi },
  { key: "media", label: "Media", icon: Music },
  { key: "automation", label: "Automation", icon: Bot },
];

export const STATE_WORDS: Record<PermissionState, string> = { granted: "Granted", denied: "Denied", unknown: "Unknown" };

const PROBES: Record<string, keyof PermissionStatus> = {
  accessibility: "accessibility",
  screen_recording: "screenRecording",
  automation: "automation",
};

export function permissionState(entry: PermissionEntry, status: PermissionStatus | null): PermissionState {
  const probe = entry.settingsKind && PROBES[entry.settingsKind];
  if (!probe || !status || typeof status[probe] !== "boolean") return "unknown";
  return status[probe] ? "granted" : "denied";
}

export const entriesOf = (category: CategoryKey | null) =>
  category ? CATALOGUE.filter((e) => e.category === category) : CATALOGUE;
