// The stored agent runs. Without a limit the back end's default applies.
import { invoke } from "../bridge";

export const listRuns = (limit?: number) => invoke("list_runs", { limit });
export const deleteRun = (id: number) => invoke("delete_run", { id });
/** Why the store was replaced by a fresh one in this run, or null. */
export const getStoreProblem = () => invoke("get_store_problem");
