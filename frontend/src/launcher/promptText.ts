// The prompt's text, kept outside React state so that a key renders only the
// parts that read it (the estimate), not the whole launcher. The field itself
// holds what is typed; the store learns it from the field and tells the
// field only what is set from outside.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";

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

/**
 * The text as of the frame after its last change: the caller renders once
 * that frame is drawn, so its work (the estimate) never delays a key's frame.
 * Changes until then are taken together.
 */
export function usePromptAfterFrame(prompt: PromptText): string {
  const [text, setText] = useState(prompt.get);
  const shown = useRef(text);
  shown.current = text;
  useEffect(() => {
    let frame: number | null = null;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const take = () => {
      timer = undefined;
      setText(prompt.get());
    };
    const changed = () => {
      if (frame !== null || timer !== undefined) return;
      // A timer set in the frame's callbacks runs after the frame is drawn.
      frame = requestAnimationFrame(() => {
        frame = null;
        timer = setTimeout(take, 0);
      });
    };
    const unsubscribe = prompt.subscribe(changed);
    // A change between the render and this subscription.
    if (prompt.get() !== shown.current) changed();
    return () => {
      unsubscribe();
      if (frame !== null) cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [prompt]);
  return text;
}
