// The records that cross the bridge, as the back end writes them.
// contract/bridge.json names them for each command's result and each
// event's payload; their fields are declared once, in contract/records.json,
// and generated into records.gen.ts. This module is where the page imports
// them from.
export type {
  AgentStep,
  AppSettings,
  ApprovalRequest,
  AuditEntry,
  HealthReport,
  McpHealth,
  MemoryUsage,
  Monitor,
  OllamaStatus,
  PermissionStatus,
  Point,
  ProbeResult,
  RecordedStep,
  RunRecord,
  SecuritySettings,
  Size,
  Trigger,
  TriggerResult,
  UpdateInfo,
  Workflow,
  WorkflowStep,
} from "./records.gen";
