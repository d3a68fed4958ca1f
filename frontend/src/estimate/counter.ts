// Token counting for the prompt's estimate: a rough count that costs one
// division, and the exact counter, which runs in a worker of its own and is
// started once for the page's life.
import type { CountReply, CountRequest } from "./countProtocol";

/** A count may come back later (from the worker); a rejected one keeps the rough count. */
export type Counter = (text: string) => number | Promise<number>;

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

const startWorker = () => new Worker(new URL("./countWorker.ts", import.meta.url), { type: "module" });

/**
 * The exact counter behind a worker: each count is a message and its reply.
 * A worker that cannot start or fails later answers every open and later
 * count with a rejection, so the rough count stays.
 */
export function workerCounter(start: () => Worker = startWorker): Promise<Counter> {
  let worker: Worker;
  try {
    worker = start();
  } catch (e) {
    return Promise.reject(e);
  }
  const open = new Map<number, { resolve: (n: number) => void; reject: (e: Error) => void }>();
  let failed: Error | null = null;
  let next = 0;
  worker.onmessage = (e: MessageEvent<CountReply>) => {
    const reply = e.data;
    const waiting = open.get(reply.id);
    if (!waiting) return;
    open.delete(reply.id);
    if ("tokens" in reply) waiting.resolve(reply.tokens);
    else waiting.reject(new Error(reply.error));
  };
  worker.onerror = (e: ErrorEvent) => {
    failed = new Error(e.message || "The token counter stopped");
    for (const w of open.values()) w.reject(failed);
    open.clear();
  };
  const count = (text: string) =>
    new Promise<number>((resolve, reject) => {
      if (failed) return reject(failed);
      const id = ++next;
      open.set(id, { resolve, reject });
      worker.postMessage({ id, text } satisfies CountRequest);
    });
  return Promise.resolve(count);
}

/** The page's shared exact counter. */
export const obtainCounter = onceCounter(() => workerCounter());
