import { useEffect, useState } from "react";
import { AppIcon } from "./AppIcon";

export const STARTUP_MESSAGES = [
  "Starting MCP servers...",
  "Initializing automation tools...",
  "Loading application database...",
  "Preparing AI assistant...",
  "Almost ready...",
];
const STEP_MS = 1500;

/** Stands in for the prompt area while the MCP servers and application lists load. */
export function StartupScreen() {
  const [index, setIndex] = useState(0);
  useEffect(() => {
    if (index >= STARTUP_MESSAGES.length - 1) return;
    const t = setTimeout(() => setIndex((i) => i + 1), STEP_MS);
    return () => clearTimeout(t);
  }, [index]);
  return (
    <div className="flex flex-col items-center justify-center gap-3 py-6" role="status">
      <AppIcon size={48} />
      <p className="text-sm text-white/70">{STARTUP_MESSAGES[index]}</p>
      <div className="relative h-1 w-32 overflow-hidden rounded-full bg-white/10">
        <div className="absolute inset-y-0 animate-indeterminate rounded-full bg-gradient-to-r from-orange-500 to-sky-500" />
      </div>
    </div>
  );
}
