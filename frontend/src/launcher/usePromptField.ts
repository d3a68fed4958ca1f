// The prompt field: its height, which follows its text, and putting the caret
// at its end. When the field takes the focus by itself is usePromptFocus's job.
import { useRef } from "react";
import { FIELD_MAX_HEIGHT, FIELD_MIN_HEIGHT } from "./PromptInput";

const clampHeight = (h: number) => Math.min(Math.max(h, FIELD_MIN_HEIGHT), FIELD_MAX_HEIGHT);

export function usePromptField() {
  const textareaRef = useRef<HTMLTextAreaElement>(null);
  const frame = useRef<number | null>(null);
  // The field's style is written and read as its attribute, never reached through
  // `el.style`: WebKit keeps a style reached that way as an editable block, and an
  // element holding one gets no cached style, so the restyle WebKit does on each key
  // applied all of the field's rules afresh. Read from the element itself, the height
  // stays right for a field mounted anew (the prompt area comes back after Workflows).
  const heightStyle = (height: string) => `height: ${height}`;
  const setHeight = (el: HTMLTextAreaElement, height: string) => el.setAttribute("style", heightStyle(height));

  const resetHeight = () => {
    if (textareaRef.current) setHeight(textareaRef.current, `${FIELD_MIN_HEIGHT}px`);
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
      setHeight(el, "auto");
      wanted = clampHeight(el.scrollHeight);
    } else {
      return;
    }
    if (el.getAttribute("style") !== heightStyle(`${wanted}px`)) setHeight(el, `${wanted}px`);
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
