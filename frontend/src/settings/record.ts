// The rules of the panel's settings fields: the policies a tool may get and
// what the budget fields make of typed text.

export const POLICIES = ["auto", "ask", "deny"] as const;

const typed = (text: string) => (text.trim() === "" ? NaN : Number(text));

/** "Max steps": the larger of 1 and the typed number; 1 for an empty or unreadable entry. */
export function stepsFromField(text: string): number {
  const n = typed(text);
  return Number.isFinite(n) ? Math.max(1, n) : 1;
}

/** "Max cost (USD)": the larger of 0 and the typed number; 0 for an empty or unreadable entry. */
export function costFromField(text: string): number {
  const n = typed(text);
  return Number.isFinite(n) ? Math.max(0, n) : 0;
}
