import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";
import { Loader2, Play } from "lucide-react";
import { forPlatform } from "../lib/platformWords";
import { useLatest } from "../hooks/useLatest";
import { isBlank } from "../lib/text";

export const FIELD_MIN_HEIGHT = 28;
export const FIELD_MAX_HEIGHT = 84;

export interface PromptInputProps {
  /** The text to show; written into the field only when it differs from what the field last held. */
  value: string;
  /** Whether the text is more than white space (default: read from `value`). */
  filled?: boolean;
  /** Each change the user makes, with the field's whole text. */
  onChange: (text: string) => void;
  /** The field's key presses, as the browser gives them. */
  onKeyDown: (e: KeyboardEvent) => void;
  onSubmit: () => void;
  disabled: boolean;
  isLoading: boolean;
  placeholder: string;
  placeholderFading: boolean;
  textareaRef: RefObject<HTMLTextAreaElement>;
}

/**
 * The prompt field. Its text lives in the field itself: a key is the browser's
 * edit alone (React neither re-renders nor re-reads the text, and never
 * rewrites it as a controlled field would), then `onChange` with the text.
 */
export function PromptInput(p: PromptInputProps) {
  const filled = p.filled ?? !isBlank(p.value);
  const { textareaRef } = p;
  // What the field last held: its own edits, or the last `value` written.
  const held = useRef<string | null>(null);
  useLayoutEffect(() => {
    const el = textareaRef.current;
    if (!el || held.current === p.value) return;
    if (el.value !== p.value) el.value = p.value;
    held.current = p.value;
  });
  const onChange = useLatest(p.onChange);
  const onKeyDown = useLatest(p.onKeyDown);
  useEffect(() => {
    const el = textareaRef.current;
    if (!el) return;
    const changed = () => {
      if (el.value === held.current) return;
      held.current = el.value;
      onChange.current(held.current);
    };
    // Typing gives input events; a value set by script and announced gives change.
    el.addEventListener("input", changed);
    el.addEventListener("change", changed);
    // Once a text field's focus reaches React, its select events read the
    // field's selection at every key, key release and selection change, and
    // WebKit counts a focused field's caret offset from the text's start: a
    // key in a long prompt walked the text six times. Nothing above the field
    // listens for its focus or for select events, so its focus stops here.
    const ownFocus = (e: FocusEvent) => e.stopPropagation();
    el.addEventListener("focusin", ownFocus);
    // Its keys are heard here rather than through React: with no React
    // handler on the field, React's root builds no event for a key.
    const key = (e: KeyboardEvent) => onKeyDown.current(e);
    el.addEventListener("keydown", key);
    return () => {
      el.removeEventListener("keydown", key);
      el.removeEventListener("input", changed);
      el.removeEventListener("change", changed);
      el.removeEventListener("focusin", ownFocus);
    };
  }, [textareaRef, onChange, onKeyDown]);
  return (
    <div className="px-4 pt-1">
      <textarea
        ref={textareaRef}
        rows={1}
        disabled={p.disabled}
        placeholder={p.placeholder}
        aria-label="Prompt"
        autoComplete="off"
        autoCorrect="off"
        autoCapitalize="off"
        spellCheck={false}
        // Its bounds as classes (FIELD_MIN_HEIGHT, FIELD_MAX_HEIGHT), not a style prop: React
        // writes a style prop through `el.style`, which usePromptField keeps off this field.
        className={`min-h-[28px] max-h-[84px] w-full resize-none overflow-y-auto bg-transparent text-base font-light leading-7 text-white outline-none disabled:opacity-60 ${
          p.placeholderFading ? "placeholder:text-white/10" : "placeholder:text-white/35"
        } placeholder:transition-colors`}
      />
      <div className="mt-1 flex items-center justify-between border-t border-white/10 py-1.5">
        <span className={`text-xs text-white/40 ${filled ? "visible" : "invisible"}`}>{forPlatform("⌘ ↵")}</span>
        <button
          type="button"
          onClick={p.onSubmit}
          disabled={!filled || p.isLoading}
          className="inline-flex items-center gap-1.5 rounded-md bg-gradient-to-r from-orange-500 to-fuchsia-600 px-3 py-1 text-xs font-medium text-white transition hover:brightness-110 disabled:cursor-not-allowed disabled:opacity-40"
        >
          {p.isLoading ? (
            <>
              <Loader2 className="h-3.5 w-3.5 animate-spin" aria-hidden /> Running…
            </>
          ) : (
            <>
              <Play className="h-3.5 w-3.5" aria-hidden /> Run
            </>
          )}
        </button>
      </div>
    </div>
  );
}
