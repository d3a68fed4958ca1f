import type { ModelChip } from "./catalog";

/** One-click models; the chip equal to the current model is highlighted. */
export function ModelChips({
  chips,
  value,
  onPick,
  disabled = false,
}: {
  chips: readonly ModelChip[];
  value: string;
  onPick: (model: string) => void;
  disabled?: boolean;
}) {
  if (chips.length === 0) return null;
  return (
    <div className="flex flex-wrap gap-1.5" role="group" aria-label="Models">
      {chips.map((c) => {
        const on = c.id === value;
        return (
          <button
            key={c.id}
            type="button"
            title={c.id}
            aria-pressed={on}
            disabled={disabled}
            onClick={() => onPick(c.id)}
            className={`rounded-full border px-2.5 py-0.5 text-[11px] transition disabled:opacity-40 ${
              on
                ? "border-sky-400/60 bg-sky-500/20 text-sky-100"
                : "border-white/10 bg-white/5 text-white/70 hover:bg-white/10"
            }`}
          >
            {c.label}
          </button>
        );
      })}
    </div>
  );
}
