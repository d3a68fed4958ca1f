import { useCallback, useState } from "react";
import { hasApiKey } from "../api/keys";
import { ollamaStatus } from "../api/ollama";
import { getSettings } from "../api/settings";
import { useOnce } from "../hooks/useOnce";
import { providerDecl } from "../providers";

async function providerUsable(): Promise<{ provider: string; configured: boolean }> {
  const settings = await getSettings();
  const provider = String(settings?.provider ?? "");
  // As the back end reads the setting: an unknown provider is the first declared one.
  const decl = providerDecl(provider);
  if (decl.check === "ollama") {
    const status = await ollamaStatus(settings.ollamaBaseUrl);
    return { provider, configured: status?.running === true };
  }
  const has: unknown = await hasApiKey(decl.keyAccount);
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
