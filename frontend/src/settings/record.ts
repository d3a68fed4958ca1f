// The rules of the panel's settings fields: the policies a tool may get and
// what the budget fields make of typed text.

export const POLICIES = ["auto", "ask", "deny"] as const;

/**
 * What a budget field's text means: a number to store, nothing yet (the field
 * may stay empty while the user types), or what is wrong in the user's words.
 * `empty` is what an empty field stores once the user leaves it.
 */
export type Entry = { value: number } | { error: string } | null;
export interface BudgetRule {
  entry: (text: string) => Entry;
  empty: number;
}

const MAX_STEPS = 0xffffffff;

/** "Max steps": a whole number, at least 1. */
export const STEPS_RULE: BudgetRule = {
  entry: (text) => {
    if (text.trim() === "") return null;
    const n = Number(text);
    if (!Number.isInteger(n)) return { error: "Max steps must be a whole number" };
    if (n > MAX_STEPS) return { error: `Max steps must be at most ${MAX_STEPS}` };
    return { value: Math.max(1, n) };
  },
  empty: 1,
};

/** "Max cost (USD)": a number, at least 0 (0 means no cost limit). */
export const COST_RULE: BudgetRule = {
  entry: (text) => {
    if (text.trim() === "") return null;
    const n = Number(text);
    return Number.isFinite(n) ? { value: Math.max(0, n) } : { error: "Max cost must be a number" };
  },
  empty: 0,
};
