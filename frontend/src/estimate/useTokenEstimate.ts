import { useEffect, useRef, useState } from "react";
import { getSettings } from "../api/settings";
import { obtainCounter, roughCount } from "./counter";
import { inputCostUsd } from "./prices";

interface PricedModel {
  provider: string;
  model: string;
}

/**
 * The prompt's token count and, for priced OpenAI models, its input cost.
 * The rough count shows at once; the exact count replaces it once typing has
 * paused for `delayMs`. The provider and model are read at start and again
 * whenever `settingsEpoch` changes (the launcher bumps it when the settings
 * panel or the onboarding wizard closes, so a new model's price shows).
 */
export function useTokenEstimate(text: string, delayMs = 250, settingsEpoch = 0, obtain = obtainCounter) {
  const [tokens, setTokens] = useState(0);
  const [priced, setPriced] = useState<PricedModel>({ provider: "openai", model: "" });

  // One read per epoch, also under strict mode's replayed effects; a reply for
  // an older epoch is dropped.
  const readFor = useRef<number | null>(null);
  const latest = useRef(settingsEpoch);
  latest.current = settingsEpoch;
  useEffect(() => {
    if (readFor.current === settingsEpoch) return;
    readFor.current = settingsEpoch;
    getSettings()
      .then((s) => {
        if (latest.current !== settingsEpoch) return;
        setPriced({
          provider: typeof s?.provider === "string" ? s.provider : "openai",
          model: typeof s?.model === "string" ? s.model : "",
        });
      })
      .catch(() => {});
  }, [settingsEpoch]);

  const obtainRef = useRef(obtain);
  obtainRef.current = obtain;
  useEffect(() => {
    if (text === "") {
      setTokens(0);
      return;
    }
    setTokens(roughCount(text));
    let stale = false;
    const timer = setTimeout(() => {
      void obtainRef
        .current()
        .then((count) => (stale ? null : count(text)))
        .then(
          (n) => {
            if (!stale && n !== null) setTokens(n);
          },
          // A text with a special-token marker, or a counter that stopped, keeps its rough count.
          () => {},
        );
    }, delayMs);
    return () => {
      stale = true;
      clearTimeout(timer);
    };
  }, [text, delayMs]);

  return { tokens, costUsd: inputCostUsd(priced.provider, priced.model, tokens) };
}

/** Counts how often `open` went from true to false: the epoch for re-reading settings. */
export function useClosedCount(open: boolean): number {
  const [count, setCount] = useState(0);
  const was = useRef(open);
  useEffect(() => {
    if (was.current && !open) setCount((c) => c + 1);
    was.current = open;
  }, [open]);
  return count;
}
