import { Calendar, Chromium, FileText, Music, Terminal, type LucideIcon } from "lucide-react";

export const QUICK_ACTIONS: ReadonlyArray<{ label: string; icon: LucideIcon; prompt: string }> = [
  { label: "Chrome", icon: Chromium, prompt: "open Google Chrome" },
  { label: "Note", icon: FileText, prompt: "remember " },
  { label: "Calendar", icon: Calendar, prompt: "show my calendar" },
  { label: "Music", icon: Music, prompt: "play music" },
  { label: "Terminal", icon: Terminal, prompt: "run shell command " },
];

/** Five starter buttons under the empty prompt; a click only fills the prompt (nothing is sent). */
export function QuickActions({ onActionClick }: { onActionClick: (prompt: string) => void }) {
  return (
    <div className="flex gap-1.5 overflow-x-auto px-4 pb-1 pt-1" role="group" aria-label="Quick actions">
      {QUICK_ACTIONS.map(({ label, icon: Icon, prompt }) => (
        <button
          key={label}
          type="button"
          title={label}
          // The prompt keeps (or takes) the focus, never the button.
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => onActionClick(prompt)}
          className="inline-flex shrink-0 items-center gap-1.5 rounded-lg border border-white/10 bg-white/5 px-2.5 py-1 text-xs text-white/70 transition hover:bg-white/10 hover:text-white"
        >
          <Icon className="h-3.5 w-3.5" aria-hidden />
          {label}
        </button>
      ))}
    </div>
  );
}
