// The local Ollama server. Without a base URL the default address is used.
import { invoke } from "../bridge";
import type { OllamaStatus } from "./wire";

/** A status reply as the views use it: a malformed one reads as not running, with no models. */
export function readOllamaStatus(r: unknown): OllamaStatus {
  if (!r || typeof r !== "object" || Array.isArray(r)) return { running: false, models: [] };
  const { running, models } = r as Record<string, unknown>;
  return {
    running: running === true,
    models: Array.isArray(models) ? models.filter((m): m is string => typeof m === "string") : [],
  };
}

export const ollamaStatus = async (baseUrl?: string | null) =>
  readOllamaStatus(await invoke("ollama_status", { baseUrl }));
export const ollamaPull = (model: string, baseUrl?: string | null) => invoke("ollama_pull", { model, baseUrl });
