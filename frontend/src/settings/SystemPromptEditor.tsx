import { useState } from "react";
import { FileText, RotateCcw } from "lucide-react";
import { getSystemPrompt, saveSystemPrompt } from "../api/agent";
import { Button } from "../components/Button";
import { useFlash } from "./useFlash";
import { asText } from "../lib/text";
import { Section, Spinner } from "./ui";

export interface PromptText {
  text: string;
  saved: string;
  setText: (t: string) => void;
  setBoth: (t: string) => void;
}

export function SystemPromptEditor({ prompt }: { prompt: PromptText }) {
  const [saving, setSaving] = useState(false);
  const [savedNotice, flashSaved] = useFlash();

  const save = async () => {
    setSaving(true);
    try {
      await saveSystemPrompt(prompt.text);
      prompt.setBoth(prompt.text);
      flashSaved();
    } catch {
      // Nothing is shown; the text stays for another try.
    } finally {
      setSaving(false);
    }
  };
  const reset = async () => {
    try {
      await saveSystemPrompt("");
      prompt.setBoth(asText(await getSystemPrompt()));
    } catch {
      // Nothing is shown.
    }
  };

  return (
    <Section
      icon={FileText}
      title="System Prompt"
      hint="Customize the AI system prompt. Edit and save to override the bundled default. Leave empty to reset to default."
    >
      <textarea
        rows={8}
        spellCheck={false}
        aria-label="System prompt"
        placeholder="System prompt template…"
        value={prompt.text}
        onChange={(e) => prompt.setText(e.target.value)}
        className="w-full resize-y rounded-lg border border-white/10 bg-white/5 p-2 font-mono text-[11px] leading-snug text-white placeholder:text-white/30 focus:border-orange-400/60 focus:outline-none"
      />
      <div className="flex items-center gap-1.5">
        <Button size="sm" variant="primary" disabled={saving || prompt.text === prompt.saved} onClick={() => void save()}>
          {saving && <Spinner />} Save
        </Button>
        <Button size="sm" title="Reset to bundled default" onClick={() => void reset()}>
          <RotateCcw className="h-3.5 w-3.5" aria-hidden /> Reset to default
        </Button>
        {savedNotice && <span className="text-[11px] text-emerald-300">Saved.</span>}
      </div>
    </Section>
  );
}
