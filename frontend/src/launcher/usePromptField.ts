// The prompt field: its height, which follows its text, and putting the caret
// at its end. When the field takes the focus by itself is usePromptFocus's job.
import { useRef } from "react";
import { FIELD_MAX_HEIGHT, FIELD_MIN_HEIGHT } from "./PromptInput";

const clampHeight = (h: number) => Math.min(Math.max(h, FIELD_MIN_HEIGHT), FIELD_MAX_HEIGHT);

export function usePromptField() {
  const textareaRef = useRef<HTMLTextAreaElement>(null);
  const frame = useRef<number | null>(null);

  const resetHeight = () => {
    if (textareaRef.current) textareaRef.current.style.height = `${FIELD_MIN_HEIGHT}px`;
  };

  // Measured in the frame the browser lays out anyway, so a key in a long
  // prompt costs no layout of its own: a field whose text overflows it grows
  // (up to its limit, where it stays while the text goes on overflowing);
  // only a field taller than one row whose text fits is measured afresh.
  const fitNow = () => {
    const el = textareaRef.current;
    if (!el) return;
    const current = el.clientHeight;
    let wanted: number;
    if (el.scrollHeight > current) {
      wanted = clampHeight(el.scrollHeight);
    } else if (current > FIELD_MIN_HEIGHT) {
      el.style.height = "auto";
      wanted = clampHeight(el.scrollHeight);
    } else {
      return;
    }
    if (el.style.height !== `${wanted}px`) el.style.height = `${wanted}px`;
  };

  /** Fits the height to the text in the next frame; changes within one frame fit once. */
  const fitHeight = () => {
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      fitNow();
    });
  };

  const focusAtEnd = () =>
    setTimeout(() => {
      const el = textareaRef.current;
      if (!el) return;
      el.focus();
      el.setSelectionRange(el.value.length, el.value.length);
    }, 0);

  return { textareaRef, resetHeight, fitHeight, focusAtEnd };
}
