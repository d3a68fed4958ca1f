// The first-run wizard's state: the step, the loaded settings record, the
// chosen provider and model, the key inputs, and "Test & continue".
import { useCallback, useEffect, useRef, useState } from "react";
import { testProviderConnection } from "../api/providers";
import { getSettings, saveSettings } from "../api/settings";
import type { AppSettings } from "../api/wire";
import { errorText } from "../bridge";
import { useOnce } from "../hooks/useOnce";
import {
  defaultModel,
  defaultSettings,
  isCloudProvider,
  mergeSettings,
  missingKeyText,
  providerId,
  useOllamaStatus,
  useStoredKeys,
  type ProviderId,
} from "../providers";

export const STEPS = ["welcome", "provider", "permissions", "ready"] as const;
export type StepName = (typeof STEPS)[number];
export const NO_OLLAMA_MODEL = "Select an installed Ollama model to continue.";

const text = (v: unknown, fallback: string) => (typeof v === "string" ? v : fallback);

async function loadRecord(): Promise<{ record: AppSettings; read: boolean }> {
  try {
    return { record: mergeSettings(defaultSettings(), await getSettings()), read: true };
  } catch {
    return { record: defaultSettings(), read: false };
  }
}

export function useOnboarding() {
  const [step, setStep] = useState(0);
  const loaded = useRef<{ record: AppSettings; read: boolean }>({ record: defaultSettings(), read: false });
  const [provider, setProvider] = useState<ProviderId>("openai");
  const [model, setModel] = useState(defaultSettings().model);
  const [baseUrl, setBaseUrl] = useState(defaultSettings().ollamaBaseUrl);
  const keys = useStoredKeys();
  const [testing, setTesting] = useState(false);
  const [error, setError] = useState("");
  // The user's own choices win over an opening read that arrives after them.
  const touched = useRef(false);
  const busy = useRef(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // The opening reads, side by side: the settings record and the three stored keys.
  useOnce(() => {
    void loadRecord().then((r) => {
      if (!mounted.current) return;
      loaded.current = r;
      if (touched.current) return;
      setProvider(providerId(r.record.provider));
      setModel(text(r.record.model, defaultSettings().model));
      setBaseUrl(text(r.record.ollamaBaseUrl, defaultSettings().ollamaBaseUrl));
    });
    void keys.refresh();
  });

  const ollama = useOllamaStatus(baseUrl, STEPS[step] === "provider" && provider === "ollama");

  const chooseProvider = useCallback((p: ProviderId) => {
    touched.current = true;
    setError("");
    setProvider(p);
    setModel(defaultModel(p));
  }, []);
  const changeModel = useCallback((m: string) => {
    touched.current = true;
    setModel(m);
  }, []);
  const changeBaseUrl = useCallback((u: string) => {
    touched.current = true;
    setBaseUrl(u);
  }, []);

  const back = () => {
    if (step === 0 || testing) return;
    setError("");
    setStep(step - 1);
  };
  const next = () => setStep((s) => Math.min(s + 1, STEPS.length - 1));

  const testAndContinue = async () => {
    if (busy.current) return;
    busy.current = true;
    try {
      setError("");
      if (isCloudProvider(provider)) {
        const key = keys.inputs[provider].trim();
        if (key !== "") {
          try {
            await keys.store(provider, key);
          } catch (e) {
            setError(errorText(e));
            return;
          }
        } else if (!keys.stored[provider]) {
          setError(missingKeyText(provider));
          return;
        }
      } else if (model.trim() === "") {
        setError(NO_OLLAMA_MODEL);
        return;
      }
      setTesting(true);
      try {
        await testProviderConnection(provider, model, baseUrl);
        // An opening read that failed would make this save write the defaults over the
        // user's security and budget values; read once more before giving up on them.
        if (!loaded.current.read) loaded.current = await loadRecord();
        await saveSettings({ ...loaded.current.record, provider, model, ollamaBaseUrl: baseUrl });
        if (mounted.current) setStep((s) => (STEPS[s] === "provider" ? s + 1 : s));
      } catch (e) {
        if (mounted.current) setError(errorText(e));
      } finally {
        if (mounted.current) setTesting(false);
      }
    } finally {
      busy.current = false;
    }
  };

  return {
    step,
    stepName: STEPS[step] as StepName,
    provider,
    model,
    baseUrl,
    keyInputs: keys.inputs,
    keyStored: keys.stored,
    testing,
    error,
    ollama,
    chooseProvider,
    changeModel,
    changeBaseUrl,
    changeKey: keys.setInput,
    back,
    next,
    testAndContinue,
  };
}

export type Onboarding = ReturnType<typeof useOnboarding>;
