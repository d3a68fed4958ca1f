// The workflow commands as the page calls them.
import { invoke } from "../bridge";

export interface WorkflowStep {
  action: string;
  params: unknown;
  delay?: number;
}

export interface Workflow {
  id: string;
  name: string;
  description: string;
  icon: string;
  hotkey?: string;
  steps: WorkflowStep[];
}

/** Every stored workflow document, as the back end read it: entries are not checked. */
export async function loadWorkflows(): Promise<unknown[]> {
  const list = await invoke<unknown>("load_workflows");
  return Array.isArray(list) ? list : [];
}

/** Replays the steps of `workflow`; resolves with the back end's summary text. */
export function executeWorkflow(workflow: unknown): Promise<unknown> {
  return invoke("execute_workflow", { workflow });
}
