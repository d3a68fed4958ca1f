import { useEffect, useRef } from "react";
import { Activity, RefreshCw } from "lucide-react";
import type { HealthReport } from "../api/wire";
import type { Readiness } from "./useReadiness";

interface Check {
  label: string;
  ok: boolean;
  message: string;
  /** A second line: why the check fails, when the page knows more than the report. */
  detail?: string;
  fix?: { text: string; run: () => void };
}

// The back end's texts for the configuration name no file; the user needs to know which one.
const NO_CONFIG = /^Failed to read config: No such file or directory/;
export const NO_MCP_CONFIG_TEXT =
  "No MCP configuration: create mcp-servers/config.json in the folder quillARK was started from.";

/**
 * What the MCP servers' row says about a failed start, given the file it read
 * ("" when unknown). Failure lines of single servers ("❌ …") are not about the file.
 * A configuration passed over for its owner or mode ("Skipped {path}: …") names its file.
 */
export function mcpStartProblem(error: string, configPath = ""): string {
  if (NO_CONFIG.test(error)) return configPath ? `No MCP configuration: create ${configPath}` : NO_MCP_CONFIG_TEXT;
  // A skipped file's text names the file already.
  if (configPath === "" || error.startsWith("❌") || error.startsWith("Skipped ")) return error;
  return `${error} (in ${configPath})`;
}

// The back end's word on the latest start, whoever made it (the tray restarts on its own);
// the page's own start-up error only stands in until a report has said.
function mcpProblem(health: HealthReport | null, mcpError: string): string {
  const said = health?.mcp.startError;
  if (said !== undefined) return said ? mcpStartProblem(said, health?.mcp.configPath ?? "") : "";
  return mcpError ? mcpStartProblem(mcpError) : "";
}

const onOff = (b: boolean) => (b ? "on" : "off");

export function readinessChecks(
  health: HealthReport | null,
  onOpenSettings: () => void,
  onOpenProviderSetup: () => void,
  mcpError = "",
  settingsProblem = "",
  storeProblem = "",
): Check[] {
  const none = "Not checked yet";
  const providerOk = !!health?.provider.ok;
  const mcpOk = !!health && health.mcp.serversStarted > 0;
  const permsOk = !!health && health.permissions.accessibility && health.permissions.screenRecording;
  const settingsFile: Check[] = settingsProblem
    ? [{ label: "Settings file", ok: false, message: settingsProblem, fix: { text: "Open Settings", run: onOpenSettings } }]
    : [];
  const storeFile: Check[] = storeProblem
    ? [{ label: "Local store", ok: false, message: storeProblem, fix: { text: "Open Settings", run: onOpenSettings } }]
    : [];
  return [
    ...settingsFile,
    ...storeFile,
    {
      label: "Provider",
      ok: providerOk,
      message: health ? health.provider.message : none,
      fix: providerOk ? undefined : { text: "Set up", run: onOpenProviderSetup },
    },
    {
      label: "MCP servers",
      ok: mcpOk,
      message: health ? `${health.mcp.serversStarted}/${health.mcp.serversTotal} started · ${health.mcp.tools} tools` : none,
      detail: mcpProblem(health, mcpError) || undefined,
    },
    {
      label: "Permissions",
      ok: permsOk,
      message: health
        ? `Accessibility ${onOff(health.permissions.accessibility)} · Screen ${onOff(health.permissions.screenRecording)}`
        : none,
      fix: permsOk ? undefined : { text: "Open Settings", run: onOpenSettings },
    },
  ];
}

const dot = (ok: boolean) => (ok ? "bg-emerald-400" : "bg-amber-400");

/**
 * The pill and its drop-down. Open or not is the launcher's state (Escape and
 * the command menu close it there); a press anywhere outside closes it here.
 * The drop-down floats over the content below the header.
 */
export function ReadinessPill({
  readiness,
  open,
  onOpenSettings,
  onOpenProviderSetup,
  onExpanded,
}: {
  readiness: Readiness;
  open: boolean;
  onOpenSettings: () => void;
  onOpenProviderSetup: () => void;
  onExpanded: (open: boolean) => void;
}) {
  const root = useRef<HTMLDivElement>(null);
  const onExpandedRef = useRef(onExpanded);
  onExpandedRef.current = onExpanded;
  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => {
      if (!root.current?.contains(e.target as Node)) onExpandedRef.current(false);
    };
    document.addEventListener("pointerdown", onDown, true);
    return () => document.removeEventListener("pointerdown", onDown, true);
  }, [open]);
  const { health, checking, recheck, mcpError, settingsProblem, storeProblem } = readiness;
  const checks = readinessChecks(health, onOpenSettings, onOpenProviderSetup, mcpError, settingsProblem, storeProblem);
  const allOk = !!health && checks.every((c) => c.ok);
  const text = checking && !health ? "Checking…" : allOk ? "Ready" : "Issues";
  const toggle = () => onExpanded(!open);
  return (
    <div className="relative" ref={root}>
      <button
        type="button"
        title="App readiness"
        // The name carries what the pill shows, so saying "Ready" or "Issues" finds it.
        aria-label={`App health status: ${text}`}
        aria-expanded={open}
        onClick={toggle}
        className="flex items-center gap-1.5 rounded-full border border-white/10 bg-white/5 px-2.5 py-1 text-xs text-white/80 hover:bg-white/10"
      >
        <span className={`h-2 w-2 rounded-full ${dot(allOk)} ${checking ? "animate-pulse" : ""}`} data-testid="readiness-dot" />
        {text}
      </button>
      {open && (
        <div
          className="absolute right-0 top-full z-30 mt-1.5 w-60 rounded-xl border border-white/10 bg-neutral-900 p-2.5 shadow-xl"
          data-testid="readiness-dropdown"
        >
          <div className="mb-1.5 flex items-center justify-between text-xs font-medium text-white/80">
            <span className="flex items-center gap-1.5">
              <Activity className="h-3.5 w-3.5" aria-hidden /> Readiness
            </span>
            <button type="button" title="Re-check" aria-label="Re-check health" onClick={recheck} className="rounded p-0.5 hover:bg-white/10">
              <RefreshCw className={`h-3.5 w-3.5 ${checking ? "animate-spin" : ""}`} aria-hidden />
            </button>
          </div>
          <ul className="space-y-1.5">
            {checks.map((c) => (
              <li key={c.label} className="text-xs">
                <div className="flex items-center gap-1.5">
                  <span className={`h-1.5 w-1.5 rounded-full ${dot(c.ok)}`} />
                  <span className="flex-1 text-white/85">{c.label}</span>
                  {c.fix && (
                    <button
                      type="button"
                      // The view it opens takes the drop-down's place; the drop-down would cover it.
                      onClick={() => {
                        onExpanded(false);
                        c.fix?.run();
                      }}
                      className="rounded bg-white/10 px-1.5 py-0.5 text-[10px] text-white/80 hover:bg-white/20">
                      {c.fix.text}
                    </button>
                  )}
                </div>
                <p className="whitespace-normal break-words pl-3 text-[11px] leading-snug text-white/55">{c.message}</p>
                {c.detail && (
                  <p className="whitespace-normal break-words pl-3 text-[11px] leading-snug text-amber-200/90" data-testid="check-detail">
                    {c.detail}
                  </p>
                )}
              </li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}
