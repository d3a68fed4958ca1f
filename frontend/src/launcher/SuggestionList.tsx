import { useEffect, useRef } from "react";
import type { SuggestionItem } from "./commands";

export function SuggestionList({
  suggestions,
  selectedIndex,
  appIcons,
  onSuggestionClick,
}: {
  suggestions: readonly SuggestionItem[];
  selectedIndex: number;
  appIcons: Record<string, string>;
  onSuggestionClick: (item: SuggestionItem) => void;
}) {
  const list = useRef<HTMLUListElement>(null);
  useEffect(() => {
    const el = list.current?.children[selectedIndex] as HTMLElement | undefined;
    el?.scrollIntoView?.({ block: "nearest" });
  }, [selectedIndex]);

  return (
    <ul ref={list} className="mx-4 my-1 max-h-[300px] overflow-y-auto rounded-xl border border-white/10 bg-white/5 p-1" role="listbox" aria-label="Suggestions">
      {suggestions.map((s, i) => {
        const selected = i === selectedIndex;
        const image = s.category === "App" && Object.hasOwn(appIcons, s.label) ? appIcons[s.label] : undefined;
        const Icon = s.icon;
        return (
          <li
            key={`${s.label}-${i}`}
            role="option"
            aria-selected={selected}
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => onSuggestionClick(s)}
            className={`flex cursor-pointer items-center gap-2.5 rounded-lg px-2 py-1.5 ${selected ? "bg-white/10" : "hover:bg-white/5"}`}
          >
            {image ? (
              <span className="relative shrink-0">
                <img src={image} alt="" className="h-6 w-6 rounded" />
                {s.isRunning && <span className="absolute -bottom-0.5 -right-0.5 h-2 w-2 rounded-full border border-black bg-emerald-400" />}
              </span>
            ) : (
              <span
                className={`flex h-6 w-6 shrink-0 items-center justify-center rounded-md ${
                  selected ? "bg-gradient-to-br from-orange-500 to-fuchsia-600 text-white" : "bg-white/10 text-white/70"
                }`}
              >
                <Icon className="h-3.5 w-3.5" aria-hidden />
              </span>
            )}
            <span className="min-w-0 flex-1">
              <span className="flex items-center gap-2">
                <span className="truncate text-sm text-white">{s.label}</span>
                {s.isRunning ? (
                  <span className="rounded bg-emerald-500/20 px-1.5 text-[10px] text-emerald-300">Running</span>
                ) : (
                  <span className="rounded bg-white/10 px-1.5 text-[10px] text-white/50">{s.category}</span>
                )}
              </span>
              <span className="block truncate text-xs text-white/45">{s.prompt}</span>
            </span>
            {selected && <span className="text-[10px] text-white/40">Tab</span>}
          </li>
        );
      })}
    </ul>
  );
}
