// The local Ollama server. Without a base URL the default address is used.
import { invoke } from "../bridge";

export const ollamaStatus = (baseUrl?: string | null) => invoke("ollama_status", { baseUrl });
export const ollamaPull = (model: string, baseUrl?: string | null) => invoke("ollama_pull", { model, baseUrl });
