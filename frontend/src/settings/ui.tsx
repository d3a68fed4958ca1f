// Small pieces the tabs of the settings panel share: empty states, the list
// spinner, section headings, choice buttons and the field style (notices and
// the spinner are the page's own).
import type { KeyboardEvent, ReactNode } from "react";
import type { LucideIcon } from "lucide-react";
import { Spinner } from "../components/Spinner";

export { Notice } from "../components/Notice";
export { Spinner };

type Icon = LucideIcon;

export function EmptyState({ icon: I, text }: { icon: Icon; text: string }) {
  return (
    <div className="flex flex-col items-center gap-2 py-8 text-center text-xs text-white/45">
      <I className="h-6 w-6 text-white/30" aria-hidden />
      <p>{text}</p>
    </div>
  );
}

export function Loading() {
  return (
    <div className="flex justify-center py-8 text-white/50">
      <Spinner className="h-5 w-5" />
    </div>
  );
}

export function Section({ icon: I, title, hint, children }: { icon?: Icon; title: string; hint?: string; children: ReactNode }) {
  return (
    <section className="space-y-2">
      <h3 className="flex items-center gap-1.5 text-xs font-semibold uppercase tracking-wide text-white/70">
        {I && <I className="h-3.5 w-3.5" aria-hidden />}
        {title}
      </h3>
      {hint && <p className="text-[11px] leading-snug text-white/45">{hint}</p>}
      {children}
    </section>
  );
}

export const FIELD =
  "w-full min-w-0 rounded-lg border border-white/10 bg-white/5 px-2.5 py-1.5 text-xs text-white placeholder:text-white/30 focus:border-orange-400/60 focus:outline-none";

/** Choice buttons of equal width, the chosen one highlighted. */
export function Choice({ options, value, label, onChoose }: {
  options: readonly { value: string; label: string }[];
  value: string;
  label: string;
  onChoose: (v: string) => void;
}) {
  return (
    <div className="flex gap-1.5" role="group" aria-label={label}>
      {options.map((o) => (
        <button
          key={o.value}
          type="button"
          aria-pressed={o.value === value}
          onClick={() => onChoose(o.value)}
          className={`flex-1 truncate rounded-lg border px-2 py-1.5 text-xs font-medium transition ${
            o.value === value
              ? "border-orange-400/60 bg-orange-500/20 text-white"
              : "border-white/10 bg-white/5 text-white/70 hover:bg-white/10"
          }`}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

export const capitalized = (w: string) => w.charAt(0).toUpperCase() + w.slice(1);

/** A path on one line; when too long it loses its start, keeping the end that tells paths apart. */
export function PathText({ path, className = "" }: { path: string; className?: string }) {
  return (
    <span className={`block min-w-0 truncate text-left font-mono ${className}`} dir="rtl" title={path}>
      <bdi>{path}</bdi>
    </span>
  );
}

/** A field's key handler: Enter (outside an input-method composition) does what its button does. */
export const onEnter = (act: () => void) => (e: KeyboardEvent<HTMLInputElement>) => {
  if (e.key !== "Enter" || e.nativeEvent.isComposing) return;
  e.preventDefault();
  act();
};
