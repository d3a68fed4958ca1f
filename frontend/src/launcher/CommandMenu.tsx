import { useEffect, useRef, type KeyboardEvent } from "react";
import { app } from "../bridge";

interface Entry {
  title: string;
  description: string;
  run: () => void;
}

export function CommandMenu({
  onClose,
  onShowTestCommands,
  onShowWorkflows,
  onShowSettings,
}: {
  onClose: () => void;
  onShowTestCommands: () => void;
  onShowWorkflows: () => void;
  onShowSettings: () => void;
}) {
  const entries: Entry[] = [
    { title: "Test Commands", description: "Browse example commands to try", run: onShowTestCommands },
    { title: "Smart Workflows", description: "Automate repetitive tasks", run: onShowWorkflows },
    { title: "Settings", description: "Configure quillARK", run: onShowSettings },
  ];
  const choose = (run: () => void) => {
    run();
    onClose();
  };
  const item = "block w-full rounded-lg px-3 py-2 text-left hover:bg-white/10 focus:bg-white/10 focus:outline-none";
  // A menu takes the keyboard when it opens: the arrow keys walk its entries (wrapping), Home and
  // End jump to the ends, Enter or Space chooses.
  const menu = useRef<HTMLDivElement>(null);
  const items = () => [...(menu.current?.querySelectorAll<HTMLElement>("[role=menuitem]") ?? [])];
  useEffect(() => items()[0]?.focus(), []);
  const onKeyDown = (e: KeyboardEvent) => {
    const all = items();
    const at = all.indexOf(document.activeElement as HTMLElement);
    const to = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: all.length - 1 }[e.key];
    if (to === undefined || all.length === 0) return;
    e.preventDefault();
    all[(to + all.length) % all.length].focus();
  };
  return (
    <div ref={menu} className="mx-3 mb-2 rounded-xl border border-white/10 bg-neutral-900/95 p-1" role="menu" onKeyDown={onKeyDown}>
      {entries.map((e) => (
        <button key={e.title} type="button" role="menuitem" className={item} onClick={() => choose(e.run)}>
          <span className="block text-sm font-medium text-white">{e.title}</span>
          <span className="block text-xs text-white/50">{e.description}</span>
        </button>
      ))}
      <div className="my-1 border-t border-white/10" />
      <button type="button" role="menuitem" className={item} onClick={() => choose(() => void app.quit().catch(() => {}))}>
        <span className="block text-sm font-medium text-red-400">Quit quillARK</span>
        <span className="block text-xs text-red-400/60">Close the application</span>
      </button>
    </div>
  );
}
