import { ChevronDown } from "lucide-react";
import { installedModel, supportsTools } from "./catalog";

/** A drop-down of the installed Ollama models, tool-capable ones marked; empty value when the model is not installed. */
export function InstalledModelSelect({
  models,
  value,
  onChange,
  disabled = false,
}: {
  models: readonly string[];
  value: string;
  onChange: (model: string) => void;
  disabled?: boolean;
}) {
  // appearance-none: the desktop's own theme would otherwise paint a light box under light text.
  return (
    <div className="relative">
      <select
        aria-label="Installed model"
        value={installedModel(models, value) ?? ""}
        disabled={disabled}
        onChange={(e) => onChange(e.target.value)}
        className="w-full appearance-none rounded-lg border border-white/10 bg-neutral-900 py-1.5 pl-2.5 pr-8 text-sm text-white outline-none focus:border-sky-400/60 disabled:opacity-40"
      >
        <option value="">Select installed model…</option>
        {models.map((m) => (
          <option key={m} value={m}>
            {supportsTools(m) ? `${m} · tools ✓` : m}
          </option>
        ))}
      </select>
      <ChevronDown className="pointer-events-none absolute right-2.5 top-1/2 h-4 w-4 -translate-y-1/2 text-white/50" aria-hidden />
    </div>
  );
}
