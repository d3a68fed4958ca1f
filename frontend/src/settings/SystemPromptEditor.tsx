import { useEffect, useRef, useState } from "react";
import { FileText, RotateCcw } from "lucide-react";
import { Button } from "../components/Button";
import { backend } from "./backend";
import { Section, Spinner } from "./ui";

export const NOTICE_MS = 2500;

/** A flag that clears itself NOTICE_MS after it was raised. */
export function useFlash(): [boolean, () => void, () => void] {
  const [on, setOn] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(timer.current), []);
  const raise = () => {
    clearTimeout(timer.current);
    setOn(true);
    timer.current = setTimeout(() => setOn(false), NOTICE_MS);
  };
  const hide = () => {
    clearTimeout(timer.current);
    setOn(false);
  };
  return [on, raise, hide];
}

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
      await backend.saveSystemPrompt(prompt.text);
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
      await backend.saveSystemPrompt("");
      prompt.setBoth(await backend.getSystemPrompt());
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
