// Saved workflows and their replay.
import { invoke } from "../bridge";
import type { Workflow } from "./wire";

export const loadWorkflows = () => invoke("load_workflows");
export const saveWorkflow = (workflow: Workflow) => invoke("save_workflow", { workflow });
export const executeWorkflow = (workflow: Workflow) => invoke("execute_workflow", { workflow });
