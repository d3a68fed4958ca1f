// The cloud providers' keys as the settings panel and the wizard both hold
// them: whether each has one stored, and the key typed into each field. A
// typed key lives only here: it goes to set_api_key and nowhere else, and its
// field is emptied once the key is stored.
import { useCallback, useEffect, useRef, useState } from "react";
import { hasApiKey, removeApiKey, setApiKey } from "../api/keys";
import { CLOUD_PROVIDERS, type CloudProviderId } from "./catalog";

export type PerCloud<T> = Record<CloudProviderId, T>;
export const perCloud = <T,>(v: T) => Object.fromEntries(CLOUD_PROVIDERS.map((p) => [p, v])) as PerCloud<T>;

export function useStoredKeys() {
  const [stored, setStored] = useState<PerCloud<boolean>>(() => perCloud(false));
  const [inputs, setInputs] = useState<PerCloud<string>>(() => perCloud(""));
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  /** Asks for all three, side by side; each answer is shown as it comes, a failure as no key. */
  const refresh = useCallback(async () => {
    await Promise.all(
      CLOUD_PROVIDERS.map((p) =>
        hasApiKey(p)
          .then((has) => has === true, () => false)
          .then((has) => {
            if (mounted.current) setStored((s) => ({ ...s, [p]: has }));
          }),
      ),
    );
  }, []);

  const setInput = useCallback((p: CloudProviderId, text: string) => setInputs((i) => ({ ...i, [p]: text })), []);

  /** Stores `key` for `p`; then the field is emptied and `p` has a key. A failure is the caller's. */
  const store = useCallback(
    async (p: CloudProviderId, key: string) => {
      await setApiKey(p, key);
      setInput(p, "");
      if (mounted.current) setStored((s) => ({ ...s, [p]: true }));
    },
    [setInput],
  );

  /** Removes the key of `p` (a failure changes nothing) and reads all three again. */
  const remove = useCallback(
    async (p: CloudProviderId) => {
      await removeApiKey(p).catch(() => {});
      await refresh();
    },
    [refresh],
  );

  return { stored, inputs, setInput, refresh, store, remove };
}
