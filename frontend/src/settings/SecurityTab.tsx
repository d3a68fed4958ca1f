import { ChevronDown, FolderOpen, Plus, ShieldAlert, Trash2 } from "lucide-react";
import { Button } from "../components/Button";
import type { AppSettings, SecuritySettings } from "../api/wire";
import { POLICIES } from "./record";
import type { Draft } from "./useTabWork";
import { Choice, FIELD, PathText, Section, capitalized, onEnter } from "./ui";

const ROW = "flex items-center gap-2 rounded-lg border border-white/10 bg-white/5 px-2 py-1";
const TRASH = "shrink-0 rounded p-1 text-white/50 hover:bg-red-500/20 hover:text-red-300";

/** A text field and an "Add" button; the half-typed text is the panel's. */
function AddRow({ placeholder, label, draft, onAdd }: { placeholder: string; label: string; draft: Draft; onAdd: (text: string) => void }) {
  const { text, setText } = draft;
  const add = () => {
    const t = text.trim();
    if (t === "") return;
    onAdd(t);
    setText("");
  };
  return (
    <div className="flex gap-1.5">
      <input
        className={FIELD}
        value={text}
        placeholder={placeholder}
        aria-label={label}
        spellCheck={false}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={onEnter(add)}
      />
      <Button size="sm" className="shrink-0" onClick={add}>
        <Plus className="h-3.5 w-3.5" aria-hidden /> Add
      </Button>
    </div>
  );
}

export function SecurityTab({ settings, edit, drafts }: {
  settings: AppSettings;
  edit: (change: (s: AppSettings) => AppSettings) => void;
  drafts: { override: Draft; path: Draft };
}) {
  const sec = settings.security;
  const setSecurity = (change: (s: SecuritySettings) => SecuritySettings) =>
    edit((s) => ({ ...s, security: change(s.security) }));
  const setOverride = (tool: string, policy: string) =>
    setSecurity((s) => ({ ...s, toolOverrides: { ...s.toolOverrides, [tool]: policy } }));
  const removeOverride = (tool: string) =>
    setSecurity((s) => {
      const rest = { ...s.toolOverrides };
      delete rest[tool];
      return { ...s, toolOverrides: rest };
    });

  return (
    <div className="space-y-4">
      <Section icon={ShieldAlert} title="Default policy" hint="Applied to tools without a category default or explicit override.">
        <Choice
          label="Default policy"
          options={POLICIES.map((p) => ({ value: p, label: capitalized(p) }))}
          value={sec.globalDefault}
          onChoose={(p) => setSecurity((s) => ({ ...s, globalDefault: p }))}
        />
      </Section>

      <Section title="Per-tool overrides">
        <ul className="space-y-1" aria-label="Per-tool overrides">
          {Object.entries(sec.toolOverrides).map(([tool, policy]) => (
            <li key={tool} className={ROW}>
              <span className="min-w-0 flex-1 truncate font-mono text-xs text-white/85" title={tool}>
                {tool}
              </span>
              {/* appearance-none: the desktop theme would paint a light box under light text. */}
              <span className="relative shrink-0">
                <select
                  className="appearance-none rounded-md border border-white/10 bg-neutral-900 py-0.5 pl-1.5 pr-6 text-xs text-white"
                  value={policy}
                  aria-label={`Policy for ${tool}`}
                  onChange={(e) => setOverride(tool, e.target.value)}
                >
                  {POLICIES.map((p) => (
                    <option key={p} value={p}>
                      {p}
                    </option>
                  ))}
                </select>
                <ChevronDown className="pointer-events-none absolute right-1.5 top-1/2 h-3 w-3 -translate-y-1/2 text-white/50" aria-hidden />
              </span>
              <button type="button" className={TRASH} title="Remove" aria-label={`Remove ${tool}`} onClick={() => removeOverride(tool)}>
                <Trash2 className="h-3.5 w-3.5" aria-hidden />
              </button>
            </li>
          ))}
        </ul>
        <AddRow placeholder="tool name (e.g. write_file)" label="Tool name" draft={drafts.override} onAdd={(t) => setOverride(t, "ask")} />
      </Section>

      <Section
        icon={FolderOpen}
        title="Allowed paths"
        hint="Filesystem tools are limited to your home folder and the quillARK config dir. Add extra directories here."
      >
        <ul className="space-y-1" aria-label="Allowed paths">
          {sec.allowedPaths.map((p, i) => (
            <li key={`${i}:${p}`} className={ROW}>
              <PathText path={p} className="flex-1 text-xs text-white/85" />
              <button
                type="button"
                className={TRASH}
                title="Remove"
                aria-label={`Remove ${p}`}
                onClick={() => setSecurity((s) => ({ ...s, allowedPaths: s.allowedPaths.filter((_, j) => j !== i) }))}
              >
                <Trash2 className="h-3.5 w-3.5" aria-hidden />
              </button>
            </li>
          ))}
        </ul>
        <AddRow
          placeholder="/path/to/allow"
          label="Path to allow"
          draft={drafts.path}
          onAdd={(p) => setSecurity((s) => ({ ...s, allowedPaths: [...s.allowedPaths, p] }))}
        />
      </Section>
    </div>
  );
}
