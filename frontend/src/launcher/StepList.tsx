import { useLayoutEffect, useRef } from "react";
import type { AgentStep } from "../api/wire";

/** The run's steps; at the window's limit the list scrolls, keeping the newest step in view. */
export function StepList({ steps }: { steps: readonly AgentStep[] }) {
  const list = useRef<HTMLOListElement>(null);
  useLayoutEffect(() => {
    const el = list.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [steps.length]);
  return (
    <ol
      ref={list}
      className="min-h-0 space-y-0.5 overflow-y-auto px-4 pt-2 font-mono text-xs text-white/60"
      style={{ flexShrink: 1 }}
      aria-label="Steps"
    >
      {steps.map((s, i) => (
        <li key={i}>
          {`${s.step}. ${s.kind === "tool_call" ? "Calling" : "Result"}${s.tool ? ` ${s.tool}` : ""}`}
        </li>
      ))}
    </ol>
  );
}
