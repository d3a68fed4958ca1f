import { useState } from "react";
import { Check, Minus, Shield, TriangleAlert, X } from "lucide-react";
import { errorText } from "../bridge";
import { Button } from "../components/Button";
import { openPermissionSettings } from "../api/permissions";
import type { PermissionStatus } from "../api/wire";
import {
  CATALOGUE, CATEGORIES, STATE_WORDS, entriesOf, permissionState, type CategoryKey, type PermissionState,
} from "./permissions";

const PILL: Record<PermissionState, { box: string; icon: typeof Check }> = {
  granted: { box: "bg-emerald-500/15 text-emerald-300", icon: Check },
  denied: { box: "bg-red-500/15 text-red-300", icon: X },
  unknown: { box: "bg-amber-500/15 text-amber-200", icon: TriangleAlert },
  not_needed: { box: "bg-white/10 text-white/60", icon: Minus },
};
const TILE: Record<PermissionState, string> = {
  granted: "bg-emerald-500/15 text-emerald-300",
  denied: "bg-red-500/15 text-red-300",
  unknown: "bg-white/10 text-white/70",
  not_needed: "bg-white/5 text-white/50",
};

export function PermissionsTab({ status, category, onCategory }: {
  status: PermissionStatus | null;
  category: CategoryKey | null;
  onCategory: (c: CategoryKey | null) => void;
}) {
  const states = CATALOGUE.map((e) => permissionState(e, status));
  const count = (s: PermissionState) => states.filter((x) => x === s).length;
  // The summary's tiles; "not needed" only where this desktop has such entries.
  const tiles: PermissionState[] = count("not_needed") > 0 ? ["granted", "denied", "unknown", "not_needed"] : ["granted", "denied", "unknown"];
  // Why the last "Open Settings" opened nothing (no settings program, say), under its entry.
  const [openFailure, setOpenFailure] = useState<{ id: string; text: string } | null>(null);
  const openSettings = (e: (typeof CATALOGUE)[number]) => {
    setOpenFailure(null);
    openPermissionSettings(e.settingsKind!).catch((err: unknown) => setOpenFailure({ id: e.id, text: errorText(err) }));
  };
  const side = (active: boolean) =>
    `flex w-full items-center gap-1.5 rounded-lg px-2 py-1.5 text-left text-xs transition ${
      active ? "bg-orange-500/20 text-white" : "text-white/65 hover:bg-white/10"
    }`;
  return (
    <div className="flex gap-3">
      <nav className="w-32 shrink-0 space-y-0.5" aria-label="Categories">
        <p className="px-2 pb-1 text-[10px] font-semibold uppercase tracking-wide text-white/40">Categories</p>
        <button type="button" className={side(category === null)} aria-pressed={category === null} onClick={() => onCategory(null)}>
          <span className="flex-1">All</span>
          <span className="text-white/40">{CATALOGUE.length}</span>
        </button>
        {CATEGORIES.map((c) => (
          <button key={c.key} type="button" className={side(category === c.key)} aria-pressed={category === c.key} onClick={() => onCategory(c.key)}>
            <c.icon className="h-3.5 w-3.5 shrink-0" aria-hidden />
            <span className="flex-1">{c.label}</span>
            <span className="text-white/40">{entriesOf(c.key).length}</span>
          </button>
        ))}
      </nav>
      <div className="min-w-0 flex-1 space-y-1.5">
        <ul className="space-y-1.5" aria-label="Permissions">
          {entriesOf(category).map((e) => {
            const state = permissionState(e, status);
            const Pill = PILL[state].icon;
            return (
              <li
                key={e.id}
                data-state={state}
                className={`flex items-center gap-2 rounded-lg border p-2 ${
                  state === "denied" ? "border-red-500/30 bg-red-500/10" : "border-white/10 bg-white/5"
                }`}
              >
                <span className={`flex h-7 w-7 shrink-0 items-center justify-center rounded-lg ${TILE[state]}`}>
                  <e.icon className="h-3.5 w-3.5" aria-hidden />
                </span>
                <div className="min-w-0 flex-1">
                  <p className="flex items-center gap-1.5 text-xs font-medium text-white">
                    <span className="truncate">{e.name}</span>
                    {/* A kind this desktop does not need is not required here either. */}
                    {e.required && state !== "not_needed" && <span className="shrink-0 rounded bg-orange-500/20 px-1 text-[9px] uppercase text-orange-300">req</span>}
                  </p>
                  <p className="truncate text-[11px] text-white/45">{e.description}</p>
                  {openFailure?.id === e.id && (
                    <p role="alert" className="mt-0.5 text-[11px] text-amber-200">
                      {openFailure.text}
                    </p>
                  )}
                </div>
                {state !== "granted" && state !== "not_needed" && e.settingsKind && (
                  <Button size="sm" className="shrink-0" onClick={() => openSettings(e)}>
                    Open Settings
                  </Button>
                )}
                <span className={`flex shrink-0 items-center gap-1 rounded-full px-2 py-0.5 text-[10px] font-medium ${PILL[state].box}`}>
                  <Pill className="h-3 w-3" aria-hidden />
                  {STATE_WORDS[state]}
                </span>
              </li>
            );
          })}
        </ul>
        <div className="rounded-lg border border-white/10 bg-white/5 p-2">
          <p className="mb-1.5 flex items-center gap-1.5 text-xs font-medium text-white/80">
            <Shield className="h-3.5 w-3.5" aria-hidden /> Permission Summary
          </p>
          <div className={`grid ${tiles.length === 4 ? "grid-cols-4" : "grid-cols-3"} gap-1.5`} aria-label="Permission Summary">
            {tiles.map((s) => (
              <div key={s} className={`rounded-lg p-1.5 text-center ${TILE[s]}`} data-summary={s}>
                <p className="text-sm font-semibold">{count(s)}</p>
                <p className="text-[10px]">{STATE_WORDS[s]}</p>
              </div>
            ))}
          </div>
        </div>
      </div>
    </div>
  );
}
