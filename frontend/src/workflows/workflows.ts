// The built-in sample workflows and how an entry of load_workflows becomes a
// card. Entries come from files the user may have edited by hand, so nothing
// in them is trusted to have the right shape.
import type { Workflow } from "../api/wire";
import { forPlatform } from "../lib/platformWords";

export const SAMPLE_WORKFLOWS: readonly Workflow[] = [
  {
    id: "morning",
    name: "Morning Routine",
    description: "Start your productive day",
    icon: "☀️",
    hotkey: "cmd+shift+m",
    steps: [
      { action: "open_app", params: { app: "Mail" } },
      { action: "open_app", params: { app: "Spotify" }, delay: 1000 },
      { action: "play_pause_media", params: {} },
      { action: "show_notification", params: { title: "Good morning!", message: "Let's make today count!" } },
    ],
  },
  {
    id: "focus",
    name: "Focus Mode",
    description: "Eliminate distractions",
    icon: "🎯",
    hotkey: "cmd+shift+f",
    steps: [
      { action: "focus_mode", params: { enabled: true } },
      { action: "quit_app", params: { app: "Discord" } },
      { action: "quit_app", params: { app: "Slack" } },
      { action: "start_pomodoro", params: { duration: 25 } },
    ],
  },
  {
    id: "break",
    name: "Take a Break",
    description: "Time to rest and recharge",
    icon: "☕",
    steps: [
      { action: "focus_mode", params: { enabled: false } },
      { action: "show_notification", params: { title: "Break Time! ☕", message: "Stand up, stretch, grab some water" } },
      { action: "set_volume", params: { volume: 30 } },
      { action: "open_app", params: { app: "Spotify" } },
    ],
  },
  {
    id: "end_day",
    name: "End of Day",
    description: "Wrap up your work",
    icon: "🌙",
    steps: [
      { action: "show_notification", params: { title: "Wrapping up", message: "Saving your work..." } },
      { action: "quit_app", params: { app: "Slack" }, delay: 1000 },
      { action: "quit_app", params: { app: "Discord" }, delay: 500 },
      { action: "quit_app", params: { app: "Mail" }, delay: 500 },
      { action: "sleep_display", params: {} },
    ],
  },
];

export interface WorkflowCard {
  /** The running mark and the failure shown follow this key: the id, or the position without one. */
  key: string;
  name: string;
  description: string;
  icon: string;
  /** The badge's text: a sample's in this desktop's key names, a stored one's as written. */
  hotkey: string | null;
  stepCount: number;
  /** Only an object with a steps list can be replayed. */
  runnable: boolean;
  /** What a click sends: the entry exactly as listed. */
  workflow: unknown;
}

const text = (v: unknown): string => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");

/** "cmd+shift+m" as this desktop names the keys: "Ctrl+Shift+M". */
export function hotkeyLabel(hotkey: string): string {
  const keys = hotkey.split("+").map((k) => (k === "" ? k : k[0].toUpperCase() + k.slice(1)));
  return forPlatform(keys.join("+"));
}

/** `sample`: the entry is one of SAMPLE_WORKFLOWS, whose shortcuts are written in the other desktop's words. */
export function toCard(entry: unknown, index: number, sample = false): WorkflowCard {
  const o = entry !== null && typeof entry === "object" && !Array.isArray(entry) ? (entry as Record<string, unknown>) : null;
  const steps = o && Array.isArray(o.steps) ? o.steps : null;
  const id = o ? text(o.id) : "";
  return {
    key: id !== "" ? `id:${id}` : `at:${index}`,
    name: (o && text(o.name)) || id || "Untitled workflow",
    description: o ? text(o.description) : "",
    icon: (o && text(o.icon)) || "⚙️",
    hotkey: (o && text(o.hotkey) && (sample ? hotkeyLabel(text(o.hotkey)) : text(o.hotkey))) || null,
    stepCount: steps ? steps.length : 0,
    runnable: steps !== null,
    workflow: entry,
  };
}
