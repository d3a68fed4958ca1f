import type { KeyboardEvent, RefObject } from "react";
import { Loader2, Play } from "lucide-react";
import { forPlatform } from "../lib/platformWords";
import { isBlank } from "../lib/text";

export const FIELD_MIN_HEIGHT = 28;
export const FIELD_MAX_HEIGHT = 84;

export interface PromptInputProps {
  value: string;
  onChange: (text: string) => void;
  onKeyDown: (e: KeyboardEvent<HTMLTextAreaElement>) => void;
  onSubmit: () => void;
  disabled: boolean;
  isLoading: boolean;
  placeholder: string;
  placeholderFading: boolean;
  textareaRef: RefObject<HTMLTextAreaElement>;
}

export function PromptInput(p: PromptInputProps) {
  const filled = !isBlank(p.value);
  return (
    <div className="px-4 pt-1">
      <textarea
        ref={p.textareaRef}
        rows={1}
        value={p.value}
        onChange={(e) => p.onChange(e.target.value)}
        onKeyDown={p.onKeyDown}
        disabled={p.disabled}
        placeholder={p.placeholder}
        aria-label="Prompt"
        autoComplete="off"
        autoCorrect="off"
        autoCapitalize="off"
        spellCheck={false}
        style={{ minHeight: FIELD_MIN_HEIGHT, maxHeight: FIELD_MAX_HEIGHT }}
        className={`w-full resize-none overflow-y-auto bg-transparent text-base font-light leading-7 text-white outline-none disabled:opacity-60 ${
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
