// The prompt's text, kept outside React state so that a key re-renders only
// the parts that read it (the field, the estimate), not the whole launcher.
import { useSyncExternalStore } from "react";

export interface PromptText {
  get(): string;
  set(text: string): void;
  /** Calls `listener` after each change; returns the unsubscribe. */
  subscribe(listener: () => void): () => void;
}

export function createPromptText(initial = ""): PromptText {
  let text = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => text,
    set(next) {
      if (next === text) return;
      text = next;
      for (const l of [...listeners]) l();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** The text itself: the caller renders on every change. */
export function usePromptValue(prompt: PromptText): string {
  return useSyncExternalStore(prompt.subscribe, prompt.get);
}

/** One fact about the text: the caller renders only when the fact changes. */
export function usePromptIs(prompt: PromptText, test: (text: string) => boolean): boolean {
  return useSyncExternalStore(prompt.subscribe, () => test(prompt.get()));
}
