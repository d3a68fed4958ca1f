// Token counting for the prompt's estimate: a rough count that costs one
// division, and the exact counter, loaded once for the page's life.

export type Counter = (text: string) => number;

/** UTF-16 code units divided by 4, rounded up: 4 units give 1 token, 5 give 2. */
export function roughCount(text: string): number {
  return Math.ceil(text.length / 4);
}

/**
 * Memoises `load`: the first call starts it, every later call gets the same
 * outcome. A load that fails makes the rough count the counter for good.
 */
export function onceCounter(load: () => Promise<Counter>): () => Promise<Counter> {
  let outcome: Promise<Counter> | null = null;
  return () => {
    outcome ??= load().catch(() => roughCount);
    return outcome;
  };
}

/** The page's shared exact counter. */
export const obtainCounter = onceCounter(() => import("./o200k").then((m) => m.countTokens));
