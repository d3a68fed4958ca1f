import { Sparkles } from "lucide-react";
import { Button } from "../components/Button";

/** Under the prompt while no provider can be used: the wizard or the settings. */
export function NoProviderNotice({ onSetUp, onOpenSettings }: { onSetUp: () => void; onOpenSettings: () => void }) {
  return (
    <div className="mx-4 my-2 rounded-xl border border-white/10 bg-white/5 p-3 text-sm">
      <p className="flex items-center gap-2 font-medium text-white">
        <Sparkles className="h-4 w-4 text-orange-400" aria-hidden /> No AI provider configured yet
      </p>
      <p className="mt-1 text-xs text-white/55">Connect OpenAI or Ollama to start automating with natural language.</p>
      <div className="mt-2 flex gap-2">
        <Button variant="primary" size="sm" onClick={onSetUp}>
          Set up provider
        </Button>
        <Button size="sm" onClick={onOpenSettings}>
          Open Settings
        </Button>
      </div>
    </div>
  );
}
