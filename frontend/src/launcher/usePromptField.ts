// The prompt field: its height, which follows its text, and putting the caret
// at its end. When the field takes the focus by itself is usePromptFocus's job.
import { useRef } from "react";
import { FIELD_MAX_HEIGHT, FIELD_MIN_HEIGHT } from "./PromptInput";

export function usePromptField() {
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

  return { textareaRef, resetHeight, fitHeight, focusAtEnd };
}
