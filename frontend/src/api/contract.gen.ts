// Generated from contract/bridge.json by scripts/contract-types.mjs; do not edit.
import type * as W from "./wire";

export interface Commands {
  add_note: { args: { note: string }; result: null; runs: "inline" };
  get_notes: { args: Record<string, never>; result: string[]; runs: "inline" };
  clear_notes: { args: Record<string, never>; result: null; runs: "inline" };
  migrate_quick_notes: { args: { notes: string[] }; result: null; runs: "inline" };
  list_runs: { args: { limit?: number | null }; result: W.RunRecord[]; runs: "inline" };
  delete_run: { args: { id: number }; result: null; runs: "inline" };
  get_audit_log: { args: { limit?: number | null }; result: W.AuditEntry[]; runs: "inline" };
  get_settings: { args: Record<string, never>; result: W.AppSettings; runs: "inline" };
  save_settings: { args: { settings: W.AppSettings }; result: null; runs: "inline" };
  set_api_key: { args: { provider: string; key: string }; result: null; runs: "inline" };
  remove_api_key: { args: { provider: string }; result: null; runs: "inline" };
  has_api_key_cmd: { args: { provider: string }; result: boolean; runs: "inline" };
  get_log_path: { args: Record<string, never>; result: string; runs: "inline" };
  open_logs: { args: Record<string, never>; result: null; runs: "inline" };
  get_settings_problem: { args: Record<string, never>; result: string | null; runs: "inline" };
  get_store_problem: { args: Record<string, never>; result: string | null; runs: "inline" };
  send_prompt: { args: { prompt: string }; result: string; runs: "task" };
  get_recorded_steps: { args: Record<string, never>; result: W.RecordedStep[]; runs: "inline" };
  respond_approval: { args: { requestId: string; approved: boolean }; result: null; runs: "inline" };
  reset_session: { args: Record<string, never>; result: null; runs: "task" };
  get_system_prompt: { args: Record<string, never>; result: string; runs: "task" };
  save_system_prompt: { args: { prompt: string }; result: null; runs: "task" };
  test_provider_connection: { args: { provider: string; model: string; ollamaBaseUrl: string }; result: string; runs: "task" };
  list_mcp_tools: { args: Record<string, never>; result: string; runs: "task" };
  start_mcp_server: { args: Record<string, never>; result: string; runs: "task" };
  stop_mcp_server: { args: Record<string, never>; result: string; runs: "task" };
  list_triggers: { args: Record<string, never>; result: W.Trigger[]; runs: "inline" };
  create_trigger: { args: { trigger: W.Trigger }; result: null; runs: "inline" };
  delete_trigger: { args: { id: string }; result: null; runs: "inline" };
  set_trigger_enabled: { args: { id: string; enabled: boolean }; result: null; runs: "inline" };
  load_workflows: { args: Record<string, never>; result: W.Workflow[]; runs: "task" };
  save_workflow: { args: { workflow: W.Workflow }; result: string; runs: "task" };
  delete_workflow: { args: { id: string }; result: string; runs: "task" };
  execute_workflow: { args: { workflow: W.Workflow }; result: string; runs: "task" };
  open_application: { args: { appName: string }; result: string; runs: "task" };
  get_app_icon_path: { args: { appName: string }; result: string; runs: "task" };
  get_all_applications: { args: Record<string, never>; result: string[]; runs: "task" };
  get_memory_usage: { args: Record<string, never>; result: W.MemoryUsage; runs: "task" };
  ollama_status: { args: { baseUrl?: string | null }; result: W.OllamaStatus; runs: "task" };
  ollama_pull: { args: { model: string; baseUrl?: string | null }; result: string; runs: "task" };
  check_permissions: { args: Record<string, never>; result: W.PermissionStatus; runs: "inline" };
  request_permission: { args: { kind: string }; result: W.PermissionStatus; runs: "inline" };
  open_permission_settings: { args: { kind: string }; result: null; runs: "inline" };
  hide_window: { args: { blur?: boolean | null }; result: null; runs: "task" };
  health_check: { args: Record<string, never>; result: W.HealthReport; runs: "task" };
  check_for_updates: { args: Record<string, never>; result: W.UpdateInfo; runs: "task" };
  install_update: { args: Record<string, never>; result: null; runs: "task" };
}

export interface Events {
  "agent-step": W.AgentStep;
  "approval-request": W.ApprovalRequest;
  "trigger-result": W.TriggerResult;
  "open-settings": null;
  "open-workflows": null;
  "new-session": null;
  "quillark://focus": boolean;
}

export interface WindowOperations {
  show(): Promise<void>;
  hide(): Promise<void>;
  center(): Promise<void>;
  setSize(width: number, height: number): Promise<void>;
  setPosition(x: number, y: number): Promise<void>;
  innerSize(): Promise<W.Size>;
  outerPosition(): Promise<W.Point>;
  scaleFactor(): Promise<number>;
  isVisible(): Promise<boolean>;
  availableMonitors(): Promise<W.Monitor[]>;
  currentMonitor(): Promise<W.Monitor | null>;
}

export interface AppOperations {
  name(): Promise<string>;
  version(): Promise<string>;
  workflowsUrl(): Promise<string>;
  quit(): Promise<void>;
}

export interface OpenOperations {
  openExternal(url: string): Promise<void>;
}
