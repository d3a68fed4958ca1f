// The prompt field: its height, which follows its text, and its focus, which
// it takes shortly after mount, whenever the window gains focus, and again
// once the launcher stops being busy (a disabled field drops its focus).
import { useEffect, useRef } from "react";
import { appWindow } from "../bridge";
import { FIELD_MAX_HEIGHT, FIELD_MIN_HEIGHT } from "../components/PromptInput";

export function usePromptField(busy: boolean) {
  const textareaRef = useRef<HTMLTextAreaElement>(null);

  const resetHeight = () => {
    if (textareaRef.current) textareaRef.current.style.height = `${FIELD_MIN_HEIGHT}px`;
  };

  const fitHeight = () => {
    const el = textareaRef.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${Math.min(Math.max(el.scrollHeight, FIELD_MIN_HEIGHT), FIELD_MAX_HEIGHT)}px`;
  };

  const focusAtEnd = () =>
    setTimeout(() => {
      const el = textareaRef.current;
      if (!el) return;
      el.focus();
      el.setSelectionRange(el.value.length, el.value.length);
    }, 0);

  useEffect(() => {
    if (!busy) textareaRef.current?.focus();
  }, [busy]);

  useEffect(() => {
    const first = setTimeout(() => textareaRef.current?.focus(), 100);
    let later: ReturnType<typeof setTimeout> | undefined;
    let stop: (() => void) | undefined;
    try {
      stop = appWindow.onFocusChanged((focused) => {
        if (!focused) return;
        clearTimeout(later);
        later = setTimeout(() => textareaRef.current?.focus(), 50);
      });
    } catch (e) {
      console.error("Focus listener error:", e);
    }
    return () => {
      clearTimeout(first);
      clearTimeout(later);
      stop?.();
    };
  }, []);

  return { textareaRef, resetHeight, fitHeight, focusAtEnd };
}
