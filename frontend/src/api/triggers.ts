// Triggers: prompts or workflows run on a timer or a folder change.
import { invoke } from "../bridge";
import type { Trigger } from "./wire";

export const listTriggers = () => invoke("list_triggers");
export const createTrigger = (trigger: Trigger) => invoke("create_trigger", { trigger });
export const deleteTrigger = (id: string) => invoke("delete_trigger", { id });
export const setTriggerEnabled = (id: string, enabled: boolean) => invoke("set_trigger_enabled", { id, enabled });
