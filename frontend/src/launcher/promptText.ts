// The prompt's text, kept outside React state so that a key renders only the
// parts that read it (the estimate), not the whole launcher. The field itself
// holds what is typed; the store learns it from the field and tells the
// field only what is set from outside.
import { useSyncExternalStore } from "react";

export interface PromptText {
  get(): string;
  /** Sets the text from outside the field (a suggestion, a quick action, a new session). */
  set(text: string): void;
  /** Takes the text the field now holds (typed): the field already shows it. */
  typed(text: string): void;
  /** Counts the sets from outside the field: the field writes their text into itself. */
  outsideSets(): number;
  /** Calls `listener` after each change; returns the unsubscribe. */
  subscribe(listener: () => void): () => void;
}

export function createPromptText(initial = ""): PromptText {
  let text = initial;
  let outside = 0;
  const listeners = new Set<() => void>();
  const change = (next: string) => {
    text = next;
    for (const l of [...listeners]) l();
  };
  return {
    get: () => text,
    set(next) {
      outside++;
      change(next);
    },
    typed(next) {
      if (next !== text) change(next);
    },
    outsideSets: () => outside,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** Renders the caller after each set from outside the field (even to the same text). */
export function usePromptOutsideSets(prompt: PromptText): number {
  return useSyncExternalStore(prompt.subscribe, prompt.outsideSets);
}

/** The text itself: the caller renders on every change. */
export function usePromptValue(prompt: PromptText): string {
  return useSyncExternalStore(prompt.subscribe, prompt.get);
}

/** One fact about the text: the caller renders only when the fact changes. */
export function usePromptIs(prompt: PromptText, test: (text: string) => boolean): boolean {
  return useSyncExternalStore(prompt.subscribe, () => test(prompt.get()));
}
