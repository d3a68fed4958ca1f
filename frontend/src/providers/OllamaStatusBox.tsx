import { CheckCircle2, TriangleAlert } from "lucide-react";
import type { OllamaStatus } from "../api/wire";
import { Spinner } from "../components/Spinner";
import { OLLAMA_WEBSITE } from "./catalog";

export function ollamaRunningText(n: number): string {
  return `Ollama running (${n} ${n === 1 ? "model" : "models"})`;
}

/** Whether the local Ollama server answers at the base URL: checking, running with its models, or not found. */
export function OllamaStatusBox({
  checking,
  status,
  baseUrl,
}: {
  checking: boolean;
  status: OllamaStatus | null;
  baseUrl: string;
}) {
  const box = "flex items-start gap-2 rounded-lg border px-3 py-2 text-xs";
  if (checking) {
    return (
      <div className={`${box} border-white/10 bg-white/5 text-white/70`} data-testid="ollama-status" data-state="checking">
        <Spinner /> Checking Ollama…
      </div>
    );
  }
  if (status?.running) {
    return (
      <div
        className={`${box} border-emerald-500/30 bg-emerald-500/10 text-emerald-200`}
        data-testid="ollama-status"
        data-state="running"
      >
        <CheckCircle2 className="h-3.5 w-3.5 shrink-0" aria-hidden /> {ollamaRunningText(status.models.length)}
      </div>
    );
  }
  return (
    <div
      className={`${box} border-amber-500/30 bg-amber-500/10 text-amber-200`}
      data-testid="ollama-status"
      data-state="missing"
    >
      <TriangleAlert className="mt-px h-3.5 w-3.5 shrink-0" aria-hidden />
      <span className="min-w-0 break-words">
        Ollama not detected at {baseUrl}. Install it from {OLLAMA_WEBSITE}, then start it with{" "}
        <code className="rounded bg-black/30 px-1 font-mono">ollama serve</code>.
      </span>
    </div>
  );
}
