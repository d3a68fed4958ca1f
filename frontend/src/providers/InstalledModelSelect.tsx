import { supportsTools } from "./catalog";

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
  return (
    <select
      aria-label="Installed model"
      value={models.includes(value) ? value : ""}
      disabled={disabled}
      onChange={(e) => onChange(e.target.value)}
      className="w-full rounded-lg border border-white/10 bg-neutral-900 px-2.5 py-1.5 text-sm text-white outline-none focus:border-sky-400/60"
    >
      <option value="">Select installed model…</option>
      {models.map((m) => (
        <option key={m} value={m}>
          {supportsTools(m) ? `${m} · tools ✓` : m}
        </option>
      ))}
    </select>
  );
}
