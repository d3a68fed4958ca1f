// API keys in the system keyring, by provider.
import { invoke } from "../bridge";

export const setApiKey = (provider: string, key: string) => invoke("set_api_key", { provider, key });
export const removeApiKey = (provider: string) => invoke("remove_api_key", { provider });
export const hasApiKey = (provider: string) => invoke("has_api_key_cmd", { provider });
