import { useLayoutEffect, useRef, useState } from "react";
import { getAppIconPath } from "../api/apps";
import { sendPrompt } from "../api/agent";
import { parseIconMapping, parseInstalledApps, parseRunningApps } from "./appLists";
import { asText } from "../lib/text";

export const INSTALLED_APPS_PROMPT =
  "Use get_installed_apps tool to list all installed applications and return ONLY their names, one per line, nothing else";
export const ICON_MAPPING_PROMPT =
  "Use get_app_icon_mapping tool to get mapping of localized app names to system names for icon retrieval";
export const RUNNING_APPS_PROMPT =
  "Use get_running_apps tool to list all running applications and return ONLY their names, one per line, nothing else";

async function iconOf(name: string, systemName: string | undefined): Promise<string | null> {
  try {
    return asText(await getAppIconPath(systemName ?? name));
  } catch {
    try {
      return asText(await getAppIconPath(name));
    } catch {
      return null;
    }
  }
}

/** Asks the agent, once after MCP start-up, for the installed and running applications and their icons. */
export function useInstalledApps(mcpLoading: boolean) {
  const [allApps, setAllApps] = useState<string[]>([]);
  const [runningApps, setRunningApps] = useState<string[]>([]);
  const [appIcons, setAppIcons] = useState<Record<string, string>>({});
  const [appSystemNames, setAppSystemNames] = useState<Record<string, string>>({});
  const [appsLoading, setAppsLoading] = useState(false);
  const started = useRef(false);

  // A layout effect, so appsLoading is set before the first paint without MCP
  // loading: the prompt field never flashes enabled between the two phases.
  useLayoutEffect(() => {
    if (mcpLoading || started.current) return;
    started.current = true;
    setAppsLoading(true);
    void (async () => {
      let apps: string[];
      try {
        apps = parseInstalledApps(asText(await sendPrompt(INSTALLED_APPS_PROMPT)));
      } catch {
        setAppsLoading(false);
        return;
      }
      setAllApps(apps);

      try {
        const mapping = parseIconMapping(asText(await sendPrompt(ICON_MAPPING_PROMPT)));
        setAppSystemNames(mapping);
        const icons = await Promise.all(apps.map((a) => iconOf(a, Object.hasOwn(mapping, a) ? mapping[a] : undefined)));
        const found: Record<string, string> = Object.create(null);
        apps.forEach((a, i) => {
          const icon = icons[i];
          if (icon) found[a] = icon;
        });
        setAppIcons(found);
      } catch {
        // No icons then; the suggestion list falls back to chosen icons.
      }

      try {
        setRunningApps(parseRunningApps(asText(await sendPrompt(RUNNING_APPS_PROMPT))));
      } catch (e) {
        console.error("Failed to get running apps:", e);
      }
      setAppsLoading(false);
    })();
  }, [mcpLoading]);

  return { allApps, runningApps, appIcons, appSystemNames, appsLoading };
}
