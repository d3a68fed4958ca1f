import { useEffect, useRef, useState, type MouseEvent } from "react";
import { BookOpen, Check, Copy, Play, Search, X } from "lucide-react";
import { SAMPLE_COMMANDS, type SampleCommand } from "./commands";
import { groupCommands, matchCommands, type LibraryRow } from "./library";
import { forPlatform } from "../lib/platformWords";

const COPIED_MS = 2000;
const FIRST_SCROLL_MS = 50;
const GROUPS = groupCommands();

export interface TestCommandsLibraryProps {
  onClose: () => void;
  onCommandClick: (text: string) => void;
}

/** Browse, search, copy and use the example commands. Its keys listen on the whole window while it is open. */
export function TestCommandsLibrary({ onClose, onCommandClick }: TestCommandsLibraryProps) {
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const [copied, setCopied] = useState<SampleCommand | null>(null);
  const search = useRef<HTMLInputElement>(null);
  const rows = useRef(new Map<number, HTMLElement>());
  const copyTimer = useRef<ReturnType<typeof setTimeout>>();

  const grouped = query === "";
  const list: readonly SampleCommand[] = grouped ? SAMPLE_COMMANDS : matchCommands(query);

  const applyCommand = (row: SampleCommand) => {
    onCommandClick(row.command);
    onClose();
  };
  const copy = (row: SampleCommand) => {
    navigator.clipboard?.writeText(row.command).then(
      () => {
        clearTimeout(copyTimer.current);
        setCopied(row);
        copyTimer.current = setTimeout(() => setCopied(null), COPIED_MS);
      },
      () => {},
    );
  };

  useEffect(() => {
    search.current?.focus();
    const t = setTimeout(() => rows.current.get(0)?.scrollIntoView?.({ block: "nearest", behavior: "instant" }), FIRST_SCROLL_MS);
    return () => {
      clearTimeout(t);
      clearTimeout(copyTimer.current);
    };
  }, []);

  useEffect(() => {
    rows.current.get(selected)?.scrollIntoView?.({ block: "nearest", behavior: "smooth" });
  }, [selected]);

  const latest = useRef({ list, selected, applyCommand, copy });
  latest.current = { list, selected, applyCommand, copy };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.isComposing) return;
      const { list, selected, applyCommand: apply, copy } = latest.current;
      const n = list.length;
      const inField = document.activeElement === search.current;
      const move = (to: number) => {
        e.preventDefault();
        if (n > 0) setSelected(to);
      };
      if (e.key === "ArrowDown") move(Math.min(selected + 1, n - 1));
      else if (e.key === "ArrowUp") move(Math.max(selected - 1, 0));
      else if (e.key === "Enter") {
        e.preventDefault();
        if (list[selected]) apply(list[selected]);
      } else if (inField) return;
      else if (e.key === "Tab") move(e.shiftKey ? (selected - 1 + n) % n : (selected + 1) % n);
      else if ((e.metaKey || e.ctrlKey) && e.key.toLowerCase() === "c") {
        e.preventDefault();
        if (list[selected]) copy(list[selected]);
      } else if (/^[\p{L}\p{N}]$/u.test(e.key) && !e.metaKey && !e.ctrlKey) search.current?.focus();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const renderRow = ({ row, index }: LibraryRow) => (
    <CommandRow
      key={index}
      row={row}
      selected={index === selected}
      grouped={grouped}
      copied={copied === row}
      rowRef={(el) => (el ? rows.current.set(index, el) : rows.current.delete(index))}
      onHover={() => setSelected(index)}
      onUse={() => applyCommand(row)}
      onCopy={() => copy(row)}
    />
  );

  return (
    // Limited by the window, only the list gives up room: the title, the search field and the keys stay.
    <div className="mx-4 my-2 flex min-h-0 flex-col rounded-xl border border-white/10 bg-neutral-950/80 p-3 [&>*]:shrink-0" data-testid="command-library">
      <div className="flex items-center justify-between">
        <span className="flex items-center gap-2 text-sm font-medium text-white">
          <BookOpen className="h-4 w-4 text-yellow-400" aria-hidden /> Test Commands Library
          <span className="text-xs font-normal text-white/45">{`(${list.length} commands)`}</span>
        </span>
        <button type="button" title="Close (ESC)" aria-label="Close library" onClick={onClose} className="rounded-md p-1 text-white/60 hover:bg-white/10 hover:text-white">
          <X className="h-4 w-4" aria-hidden />
        </button>
      </div>
      <div className="relative mt-2">
        <Search className="pointer-events-none absolute left-2.5 top-2 h-4 w-4 text-white/40" aria-hidden />
        <input
          ref={search}
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setSelected(0);
          }}
          placeholder="Search commands... (↑↓ to navigate, Enter to use)"
          aria-label="Search commands"
          className="w-full rounded-lg border border-white/10 bg-white/5 py-1.5 pl-8 pr-2 text-sm text-white outline-none placeholder:text-white/35 focus:border-yellow-500/50"
        />
      </div>
      <div className="mt-2 max-h-[350px] min-h-0 overflow-y-auto" style={{ flexShrink: 1 }} role="listbox" aria-label="Commands">
        {list.length === 0 ? (
          <p className="py-6 text-center text-sm text-white/45">{`No commands found for "${query}"`}</p>
        ) : grouped ? (
          GROUPS.map((g) => (
            <div key={g.category} role="group" aria-label={g.category} className="mb-2">
              <p className="px-1 pb-1 pt-1.5 text-[10px] font-semibold uppercase tracking-wider text-white/40">{`${g.category} (${g.rows.length})`}</p>
              {g.rows.map(renderRow)}
            </div>
          ))
        ) : (
          list.map((row, index) => renderRow({ row, index }))
        )}
      </div>
      <div className="mt-2 flex items-center justify-between border-t border-white/10 pt-2 text-[11px] text-white/40">
        <span>{list.length === 0 ? "0 of 0" : `${selected + 1} of ${list.length}`}</span>
        <span>{forPlatform("↑↓ Navigate • Enter Use • Cmd+C Copy • Tab Cycle • ESC Close")}</span>
      </div>
    </div>
  );
}

interface CommandRowProps {
  row: SampleCommand;
  selected: boolean;
  grouped: boolean;
  copied: boolean;
  rowRef: (el: HTMLElement | null) => void;
  onHover: () => void;
  onUse: () => void;
  onCopy: () => void;
}

function CommandRow({ row, selected, grouped, copied, rowRef, onHover, onUse, onCopy }: CommandRowProps) {
  const Icon = row.icon;
  const act = (fn: () => void) => (e: MouseEvent) => {
    e.stopPropagation();
    fn();
  };
  return (
    <div
      ref={rowRef}
      role="option"
      aria-selected={selected}
      onMouseEnter={onHover}
      onClick={onUse}
      className={`group flex cursor-pointer items-center gap-2.5 rounded-lg border px-2 py-1.5 ${
        selected ? "border-yellow-500/50 bg-yellow-500/15" : "border-transparent hover:bg-white/5"
      }`}
    >
      <span className="flex h-7 w-7 shrink-0 items-center justify-center rounded-md bg-white/10 text-white/70">
        <Icon className="h-3.5 w-3.5" aria-hidden />
      </span>
      <span className="min-w-0 flex-1">
        <span className="flex items-center gap-2">
          <span className="text-[11px] tracking-wide text-white/45" style={{ fontVariant: "small-caps" }}>
            {row.category}
          </span>
          {selected && <span className="text-[10px] text-yellow-300/80">{grouped ? "Enter to use" : "Press Enter to use"}</span>}
        </span>
        <span className="block text-sm text-white">{row.description}</span>
        <span className="block truncate font-mono text-[11px] text-white/50">{row.command}</span>
      </span>
      <span className={`shrink-0 items-center gap-1 ${selected ? "flex" : "hidden group-hover:flex"}`}>
        <button type="button" title="Use command (Enter)" aria-label="Use command" onClick={act(onUse)} className="rounded-md p-1 text-white/60 hover:bg-white/10 hover:text-white">
          <Play className="h-3.5 w-3.5" aria-hidden />
        </button>
        <button
          type="button"
          title={forPlatform("Copy command (Cmd+C)")}
          aria-label="Copy command"
          onClick={act(onCopy)}
          className="rounded-md p-1 text-white/60 hover:bg-white/10 hover:text-white"
        >
          {copied ? <Check className="h-3.5 w-3.5 text-emerald-400" aria-label="Copied" /> : <Copy className="h-3.5 w-3.5" aria-hidden />}
        </button>
      </span>
    </div>
  );
}
