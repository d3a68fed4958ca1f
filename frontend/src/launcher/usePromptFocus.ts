import { useCallback, useEffect, type RefObject } from "react";
import { appWindow } from "../bridge";

/**
 * Gives the prompt field the keyboard, caret after its text, whenever it is
 * there to type in: each time `ready` turns true (the prompt area is back after
 * an overlay, start-up or a run) and each time the window gains the focus.
 */
export function usePromptFocus(fieldRef: RefObject<HTMLTextAreaElement | null>, ready: boolean): void {
  const focusAtEnd = useCallback(() => {
    const el = fieldRef.current;
    if (!el || el.disabled) return;
    el.focus();
    el.setSelectionRange(el.value.length, el.value.length);
  }, [fieldRef]);

  // After the commit that brought the field back, so it exists and is enabled.
  useEffect(() => {
    if (!ready) return;
    const t = setTimeout(focusAtEnd, 0);
    return () => clearTimeout(t);
  }, [ready, focusAtEnd]);

  useEffect(() => {
    let later: ReturnType<typeof setTimeout> | undefined;
    let stop: (() => void) | undefined;
    try {
      stop = appWindow.onFocusChanged((focused) => {
        if (!focused) return;
        // The web view restores its own focus and caret first; ours comes after.
        clearTimeout(later);
        later = setTimeout(focusAtEnd, 50);
      });
    } catch (e) {
      console.error("Focus listener error:", e);
    }
    return () => {
      clearTimeout(later);
      stop?.();
    };
  }, [focusAtEnd]);
}
