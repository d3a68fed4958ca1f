import { Accessibility, CheckCircle2, Monitor, ShieldCheck, TriangleAlert, type LucideIcon } from "lucide-react";
import { Button } from "../components/Button";
import type { usePermissionStatus } from "./usePermissionStatus";
import type { PermissionKind } from "../api/permissions";
import type { PermissionStatus } from "../api/wire";
import { forPlatform } from "../lib/platformWords";
import { StepTitle } from "./SimpleSteps";

interface Card {
  title: string;
  icon: LucideIcon;
  kind: PermissionKind;
  text: string;
  granted: (s: PermissionStatus) => boolean;
}

const CARDS: readonly Card[] = [
  {
    title: "Accessibility",
    icon: Accessibility,
    kind: "accessibility",
    text: "Lets quillARK control apps and send keystrokes on your behalf.",
    granted: (s) => s.accessibility,
  },
  {
    title: "Screen Recording",
    icon: Monitor,
    kind: "screen_recording",
    text: "Needed to capture the screen and read what’s on your computer.",
    granted: (s) => s.screenRecording,
  },
];

export function PermissionsStep({ permissions }: { permissions: ReturnType<typeof usePermissionStatus> }) {
  const { status, request, openSettings } = permissions;
  return (
    <div className="space-y-2.5 text-sm text-white/70">
      <StepTitle icon={<ShieldCheck className="h-4 w-4 text-sky-400" aria-hidden />}>Grant permissions</StepTitle>
      <p className="leading-relaxed">
        {forPlatform(
          "macOS gates app and computer control behind privacy permissions. Grant these so quillARK can act for you — you can change them anytime in System Settings.",
        )}
      </p>
      {CARDS.map((c) => {
        const granted = c.granted(status);
        return (
          <div key={c.kind} data-testid={`permission-${c.kind}`} className="rounded-xl border border-white/10 bg-white/5 p-3">
            <div className="flex items-center gap-2">
              <c.icon className="h-4 w-4 text-white/70" aria-hidden />
              <span className="flex-1 font-medium text-white">{c.title}</span>
              {granted ? (
                <span className="flex items-center gap-1 text-xs text-emerald-300" data-testid="permission-state">
                  <CheckCircle2 className="h-3.5 w-3.5" aria-hidden /> Granted
                </span>
              ) : (
                <span className="flex items-center gap-1 text-xs text-amber-300" data-testid="permission-state">
                  <TriangleAlert className="h-3.5 w-3.5" aria-hidden /> Needed
                </span>
              )}
            </div>
            <p className="mt-1 text-xs text-white/55">{c.text}</p>
            {!granted && (
              <div className="mt-2 flex gap-2">
                <Button size="sm" variant="primary" onClick={() => void request(c.kind)}>
                  Grant access
                </Button>
                <Button size="sm" onClick={() => openSettings(c.kind)}>
                  {forPlatform("Open System Settings")}
                </Button>
              </div>
            )}
          </div>
        );
      })}
      <p className="text-xs leading-relaxed text-white/45">
        {forPlatform(
          "Automation (controlling other apps) is approved by macOS the first time it’s used — there’s nothing to grant here in advance. You can continue without granting everything.",
        )}
      </p>
    </div>
  );
}
