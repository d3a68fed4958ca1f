// Checking that a provider answers with the given model.
import { invoke } from "../bridge";

export const testProviderConnection = (provider: string, model: string, ollamaBaseUrl: string) =>
  invoke("test_provider_connection", { provider, model, ollamaBaseUrl });
