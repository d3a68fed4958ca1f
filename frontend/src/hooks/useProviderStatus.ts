import { useCallback, useState } from "react";
import { invoke } from "../bridge";
import { useOnce } from "./useOnce";

interface SettingsView {
  provider?: string;
  ollamaBaseUrl?: string;
}

async function providerUsable(): Promise<{ provider: string; configured: boolean }> {
  const settings = await invoke<SettingsView>("get_settings");
  const provider = String(settings?.provider ?? "");
  if (provider === "ollama") {
    const status = await invoke<{ running?: unknown }>("ollama_status", { baseUrl: settings.ollamaBaseUrl });
    return { provider, configured: status?.running === true };
  }
  const keyOf = provider === "anthropic" || provider === "openrouter" ? provider : "openai";
  const has = await invoke<unknown>("has_api_key_cmd", { provider: keyOf });
  return { provider, configured: has === true };
}

/** Whether the chosen provider can be used; checked at mount and on refresh(). */
export function useProviderStatus() {
  const [configured, setConfigured] = useState(true);
  const [provider, setProvider] = useState("openai");
  const [loading, setLoading] = useState(true);

  const refresh = useCallback(async () => {
    setLoading(true);
    try {
      const r = await providerUsable();
      setProvider(r.provider);
      setConfigured(r.configured);
    } catch {
      setConfigured(false);
    }
    setLoading(false);
  }, []);

  useOnce(() => void refresh());
  return { configured, provider, loading, refresh };
}
