// The settings panel's key fields over the shared stored-key state: one
// saving flag and one "saved" notice for the three, and every change read
// back from the keyring.
import { useState } from "react";
import { useFlash } from "./useFlash";
import { useStoredKeys, type CloudProviderId } from "../providers";

export function useApiKeys(onKeyChange: () => void) {
  const { stored, inputs, setInput, refresh, store, remove } = useStoredKeys();
  const [saving, setSaving] = useState(false);
  const [savedNotice, flashSaved, hideSaved] = useFlash();

  const save = async (p: CloudProviderId) => {
    const key = inputs[p].trim();
    if (key === "" || saving) return;
    setSaving(true);
    hideSaved();
    onKeyChange();
    try {
      await store(p, key);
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
    await remove(p);
  };

  return { stored, inputs, saving, savedNotice, refresh, setInput, save, clear };
}
