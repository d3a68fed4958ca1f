// The records that cross the bridge, as the back end writes them. The only
// place these shapes are written down on the page; contract/bridge.json
// names them for each command's result and each event's payload. The
// settings records are declared with their defaults in contract/records.json
// and generated into records.gen.ts.
export type { AppSettings, SecuritySettings } from "./records.gen";

/** One step of an agent run, as the "agent-step" event reports it. */
export interface AgentStep {
  step: number;
  kind: "tool_call" | "tool_result" | "final" | "budget" | (string & {});
  tool?: string | null;
  summary?: string;
}

/** A tool call waiting for the user's decision ("approval-request"). */
export interface ApprovalRequest {
  id: string;
  tool: string;
  args?: unknown;
  /** For a file tool: the places its path gate judged, "~" expanded and ".." removed. */
  paths?: string[];
  risk: string;
}

/** One tool call of the last interactive run, replayable as a workflow step. */
export interface RecordedStep {
  action: string;
  params: unknown;
}

export interface WorkflowStep {
  action: string;
  params?: unknown;
  delay?: number;
}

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
