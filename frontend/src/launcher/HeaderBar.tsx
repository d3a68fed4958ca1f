import { Mic, Settings, X } from "lucide-react";
import { hideWindow } from "../api/window";
import { forPlatform } from "../lib/platformWords";
import type { Readiness } from "./useReadiness";
import { ReadinessPill } from "./ReadinessPill";

const ROUND = "flex h-7 w-7 items-center justify-center rounded-full text-white/60 transition hover:bg-white/10 hover:text-white";

export function HeaderBar({
  showCommandMenu,
  setShowCommandMenu,
  health,
  onOpenSettings,
  onOpenProviderSetup,
  healthExpanded,
  onHealthExpanded,
}: {
  showCommandMenu: boolean;
  setShowCommandMenu: (open: boolean) => void;
  health: Readiness;
  onOpenSettings: () => void;
  onOpenProviderSetup: () => void;
  healthExpanded: boolean;
  onHealthExpanded: (open: boolean) => void;
}) {
  return (
    <div className="flex items-center justify-between px-3 pb-1 pt-2.5">
      <div className="flex items-center gap-1">
        <button
          type="button"
          className={`${ROUND} ${showCommandMenu ? "bg-white/15 text-white" : ""}`}
          title={showCommandMenu ? "Close (Esc)" : "Settings & Commands"}
          aria-label={showCommandMenu ? "Close menu" : "Settings Menu"}
          onClick={() => setShowCommandMenu(!showCommandMenu)}
        >
          {showCommandMenu ? <X className="h-4 w-4" aria-hidden /> : <Settings className="h-4 w-4" aria-hidden />}
        </button>
        <button type="button" className={ROUND} title="Voice input (coming soon)" aria-label="Voice input">
          <Mic className="h-4 w-4" aria-hidden />
        </button>
      </div>
      <div className="flex items-center gap-1.5">
        <ReadinessPill
          readiness={health}
          onOpenSettings={onOpenSettings}
          onOpenProviderSetup={onOpenProviderSetup}
          open={healthExpanded}
          onExpanded={onHealthExpanded}
        />
        <button
          type="button"
          className={ROUND}
          title={forPlatform("Hide (Cmd+Shift+Space to reopen)")}
          aria-label="Hide Window"
          onClick={() => hideWindow().catch(() => {})}
        >
          <X className="h-4 w-4" aria-hidden />
        </button>
      </div>
    </div>
  );
}
