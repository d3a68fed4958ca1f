// Input prices of OpenAI models, US dollars per million tokens; the page's own
// table for the estimate pill (the agent loop keeps its own for the budget).
const OPENAI_INPUT_USD_PER_MILLION: Readonly<Record<string, number>> = {
  "gpt-4o-mini": 0.15,
  "gpt-4o": 2.5,
  "gpt-4.1": 2,
  "gpt-4.1-mini": 0.4,
  "gpt-4.1-nano": 0.1,
  "gpt-4-turbo": 10,
  "gpt-3.5-turbo": 0.5,
};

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
