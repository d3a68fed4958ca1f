// The token estimate under the prompt. Counting lives in EstimateScope, which
// stays mounted while views come and go (one settings read at start, the
// count kept across overlays) and reads the prompt after the frame that shows
// a key: the key's frame is the field's alone, then this scope and the pill
// render, never the launcher.
import { createContext, useContext, useMemo, type ReactNode } from "react";
import { EstimatePill } from "../estimate/EstimatePill";
import { useTokenEstimate } from "../estimate/useTokenEstimate";
import { usePromptAfterFrame, type PromptText } from "./promptText";

interface Estimate {
  tokens: number;
  costUsd: number | null;
}
const EstimateContext = createContext<Estimate>({ tokens: 0, costUsd: null });

export interface EstimateScopeProps {
  prompt: PromptText;
  /** Counted too while it is shown. */
  answer: string;
  /** Changes when the settings panel or the wizard closes: the model's price is read again. */
  settingsEpoch: number;
  children: ReactNode;
}

export function EstimateScope({ prompt, answer, settingsEpoch, children }: EstimateScopeProps) {
  const text = usePromptAfterFrame(prompt);
  const counted = answer !== "" ? `${text}\n${answer}` : text;
  const { tokens, costUsd } = useTokenEstimate(counted, 250, settingsEpoch);
  const estimate = useMemo(() => ({ tokens, costUsd }), [tokens, costUsd]);
  return <EstimateContext.Provider value={estimate}>{children}</EstimateContext.Provider>;
}

/** The pill, when `shown` and something is counted. */
export function PromptEstimate({ shown }: { shown: boolean }) {
  const { tokens, costUsd } = useContext(EstimateContext);
  return shown && tokens > 0 ? <EstimatePill tokens={tokens} costUsd={costUsd} /> : null;
}
