// Which cloud providers have a stored key, and the key fields. A typed key
// lives only in its password field's state: it is sent to set_api_key and
// nowhere else, and the field is emptied once the key is stored.
import { useCallback, useState } from "react";
import { hasApiKey, removeApiKey, setApiKey } from "../api/keys";
import { useFlash } from "./useFlash";
import { CLOUD_PROVIDERS, type CloudProviderId } from "../providers";

const perCloud = <T,>(v: T) => Object.fromEntries(CLOUD_PROVIDERS.map((p) => [p, v])) as Record<CloudProviderId, T>;
const NONE = perCloud(false);
const EMPTY = perCloud("");

export function useApiKeys(onKeyChange: () => void) {
  const [stored, setStored] = useState(NONE);
  const [inputs, setInputs] = useState(EMPTY);
  const [saving, setSaving] = useState(false);
  const [savedNotice, flashSaved, hideSaved] = useFlash();

  const refresh = useCallback(async () => {
    const has = await Promise.all(CLOUD_PROVIDERS.map((p) => hasApiKey(p).then((has) => has === true, () => false)));
    setStored(Object.fromEntries(CLOUD_PROVIDERS.map((p, i) => [p, has[i]])) as Record<CloudProviderId, boolean>);
  }, []);

  const setInput = (p: CloudProviderId, text: string) => setInputs((i) => ({ ...i, [p]: text }));

  const save = async (p: CloudProviderId) => {
    const key = inputs[p].trim();
    if (key === "" || saving) return;
    setSaving(true);
    hideSaved();
    onKeyChange();
    try {
      await setApiKey(p, key);
      setInput(p, "");
      await refresh();
      flashSaved();
    } catch {
      // The typed key stays in its field for another try.
    } finally {
      setSaving(false);
    }
  };

  const clear = async (p: CloudProviderId) => {
    onKeyChange();
    await removeApiKey(p).catch(() => {});
    await refresh();
  };

  return { stored, inputs, saving, savedNotice, refresh, setInput, save, clear };
}
