// The agent run of the calling window: prompts, its steps, approvals, the
// session and the system prompt.
import { invoke, listen } from "../bridge";
import type { AgentStep, ApprovalRequest } from "./wire";

export const sendPrompt = (prompt: string) => invoke("send_prompt", { prompt });
export const getRecordedSteps = () => invoke("get_recorded_steps");
export const respondApproval = (requestId: string, approved: boolean) =>
  invoke("respond_approval", { requestId, approved });
export const getSystemPrompt = () => invoke("get_system_prompt");
export const saveSystemPrompt = (prompt: string) => invoke("save_system_prompt", { prompt });

export const onAgentStep = (handler: (step: AgentStep) => void) => listen("agent-step", handler);
export const onApprovalRequest = (handler: (request: ApprovalRequest) => void) =>
  listen("approval-request", handler);
