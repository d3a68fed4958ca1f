import type { AgentStep } from "../api/wire";

export function StepList({ steps }: { steps: readonly AgentStep[] }) {
  return (
    <ol className="space-y-0.5 px-4 pt-2 font-mono text-xs text-white/60" aria-label="Steps">
      {steps.map((s, i) => (
        <li key={i}>
          {`${s.step}. ${s.kind === "tool_call" ? "Calling" : "Result"}${s.tool ? ` ${s.tool}` : ""}`}
        </li>
      ))}
    </ol>
  );
}
