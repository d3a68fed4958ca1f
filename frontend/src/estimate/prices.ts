// The estimate pill prices OpenAI models only, from the price table declared in
// contract/records.json. The agent loop's budget reads the back end's provider
// table (src/llm/provider_specs.cpp), which the contract test holds to the same
// declaration.
import { PROVIDER_CATALOGUE } from "../api/records.gen";

const OPENAI_INPUT_USD_PER_MILLION = PROVIDER_CATALOGUE.find((p) => p.id === "openai")?.inputUsdPerMillionTokens ?? {};

/** The input cost of `tokens`, or null when no price is known for the provider and model. */
export function inputCostUsd(provider: string, model: string, tokens: number): number | null {
  if (provider !== "openai" || !Object.prototype.hasOwnProperty.call(OPENAI_INPUT_USD_PER_MILLION, model)) return null;
  return (tokens / 1_000_000) * OPENAI_INPUT_USD_PER_MILLION[model];
}

/** "<$0.01" for a cost above 0 and below a cent, else "$" and two decimals. */
export function formatCost(costUsd: number): string {
  return costUsd > 0 && costUsd < 0.01 ? "<$0.01" : `$${costUsd.toFixed(2)}`;
}

/** The count with the locale's digit grouping. */
export function formatTokens(tokens: number): string {
  return tokens.toLocaleString();
}
