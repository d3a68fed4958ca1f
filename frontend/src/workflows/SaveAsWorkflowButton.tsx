import { useState } from "react";
import { Check, Save } from "lucide-react";
import { saveWorkflow } from "../api/workflows";
import type { RecordedStep } from "../api/wire";
import { Button } from "../components/Button";

/** `onDone`: the naming form has gone (saved, or left with Escape), and with it the field that had the keys. */
export function SaveAsWorkflowButton({ steps, onDone }: { steps: readonly RecordedStep[]; onDone?: () => void }) {
  const [naming, setNaming] = useState(false);
  const [name, setName] = useState("");
  const [saved, setSaved] = useState(false);

  const save = async () => {
    const trimmed = name.trim();
    if (trimmed === "") return;
    const workflow = {
      id: `wf-${Date.now()}`,
      name: trimmed,
      description: "Saved from agent run",
      icon: "⚡",
      steps,
    };
    try {
      await saveWorkflow(workflow);
      setSaved(true);
      onDone?.();
    } catch {
      // Stays in the naming form with the typed name.
    }
  };

  if (saved) {
    return (
      <p className="flex items-center gap-1.5 px-4 py-2 text-sm text-emerald-400">
        <Check className="h-4 w-4" aria-hidden /> Saved as workflow
      </p>
    );
  }
  if (naming) {
    return (
      <div className="flex items-center gap-2 px-4 py-2">
        <input
          autoFocus
          value={name}
          placeholder="Workflow name"
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              void save();
            } else if (e.key === "Escape") {
              setNaming(false);
              onDone?.();
            }
          }}
          className="flex-1 rounded-lg border border-white/15 bg-black/40 px-2.5 py-1 text-sm text-white outline-none placeholder:text-white/35 focus:border-orange-500/60"
        />
        <Button variant="primary" size="sm" onClick={() => void save()}>
          Save
        </Button>
      </div>
    );
  }
  const n = steps.length;
  return (
    <div className="px-4 py-2">
      <Button size="sm" title={`${n} step${n > 1 ? "s" : ""}`} onClick={() => setNaming(true)}>
        <Save className="h-3.5 w-3.5" aria-hidden /> Save as workflow
      </Button>
    </div>
  );
}
