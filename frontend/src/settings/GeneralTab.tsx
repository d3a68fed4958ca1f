import { useEffect, useRef, useState } from "react";
import { Bot, CircleCheck, CircleHelp, Download, FileText, FolderOpen, Gauge, Key, Plug, Trash2, Wrench } from "lucide-react";
import { Button } from "../components/Button";
import { openLogs } from "../api/settings";
import type { AppSettings } from "../api/wire";
import {
  InstalledModelSelect, KEY_LABELS, MODEL_CHIPS, ModelChips, OllamaStatusBox, PROVIDERS,
  RECOMMENDED_TEXT, DEFAULT_OLLAMA_BASE_URL, defaultModel, isCloudProvider, keyHint, keyPlaceholder, providerDecl, providerId,
  installedModel, supportsTools, useOllamaStatus, type CloudProviderId,
} from "../providers";
import { COST_RULE, STEPS_RULE, type BudgetRule } from "./record";
import { SystemPromptEditor, type PromptText } from "./SystemPromptEditor";
import { UpdateControls } from "./UpdateControls";
import type { useApiKeys } from "./useApiKeys";
import type { TabWork } from "./useTabWork";
import { Choice, FIELD, Notice, PathText, Section, Spinner, onEnter } from "./ui";

type Keys = ReturnType<typeof useApiKeys>;
type Edit = (change: (s: AppSettings) => AppSettings) => void;

function KeySection({ provider, keys }: { provider: CloudProviderId; keys: Keys }) {
  const stored = keys.stored[provider];
  const typed = keys.inputs[provider];
  return (
    <Section icon={Key} title={KEY_LABELS[provider]}>
      {stored && (
        <div className="flex items-center gap-1.5 text-xs text-emerald-300">
          <CircleCheck className="h-3.5 w-3.5" aria-hidden />
          <span className="flex-1">API key configured</span>
          <Button size="sm" variant="danger" onClick={() => void keys.clear(provider)}>
            <Trash2 className="h-3.5 w-3.5" aria-hidden /> Clear
          </Button>
        </div>
      )}
      <div className="flex gap-1.5">
        <input
          type="password"
          autoComplete="off"
          spellCheck={false}
          aria-label={KEY_LABELS[provider]}
          className={FIELD}
          placeholder={keyPlaceholder(provider, stored)}
          value={typed}
          onChange={(e) => keys.setInput(provider, e.target.value)}
          onKeyDown={onEnter(() => void keys.save(provider))}
        />
        <Button size="sm" variant="primary" className="shrink-0" disabled={keys.saving || typed.trim() === ""} onClick={() => void keys.save(provider)}>
          {keys.saving && <Spinner />} Save
        </Button>
      </div>
      <p className="text-[11px] text-white/45">{keyHint(provider, "settings")}</p>
      {keys.savedNotice && <Notice kind="success">API key saved.</Notice>}
    </Section>
  );
}

function OllamaModelHints({ model }: { model: string }) {
  return (
    <div className="space-y-1 text-[11px] text-white/50">
      {model.trim() !== "" &&
        (supportsTools(model) ? (
          <span className="inline-flex items-center gap-1 rounded-full bg-emerald-500/15 px-2 py-0.5 text-emerald-300">
            <Wrench className="h-3 w-3" aria-hidden /> tools ✓
          </span>
        ) : (
          <p>
            <span className="mr-1 inline-flex items-center gap-1 rounded-full bg-amber-500/15 px-2 py-0.5 text-amber-200">
              <CircleHelp className="h-3 w-3" aria-hidden /> tools unknown
            </span>
            heuristic — may still work, but tool calling isn’t guaranteed.
          </p>
        ))}
      <p>{`Tool-calling requires a tool-capable model. Recommended: ${RECOMMENDED_TEXT}. Models without tool support will return an error.`}</p>
    </div>
  );
}

/**
 * A budget field. What is typed stays as typed (also empty) while the field has
 * the focus; each valid entry is stored at once, an invalid one is named under
 * the field and not sent, and an empty field stores the rule's value on leaving.
 */
function NumberField({ label, min, step, value, rule, onValue }: {
  label: string;
  min: number;
  step?: number;
  value: number;
  rule: BudgetRule;
  onValue: (n: number) => void;
}) {
  const [draft, setDraft] = useState<string | null>(null);
  const entry = draft === null ? null : rule.entry(draft);
  const error = entry && "error" in entry ? entry.error : "";
  return (
    <label className="space-y-1 text-[11px] text-white/60">
      <span>{label}</span>
      <input
        className={FIELD}
        type="number"
        min={min}
        step={step}
        value={draft ?? value}
        aria-invalid={error !== ""}
        onChange={(e) => {
          const text = e.target.value;
          setDraft(text);
          const typed = rule.entry(text);
          if (typed && "value" in typed) onValue(typed.value);
        }}
        onBlur={() => {
          if (draft === null) return;
          const typed = rule.entry(draft);
          if (typed === null) onValue(rule.empty);
          if (!typed || "value" in typed) setDraft(null);
        }}
      />
      {error && (
        <span role="alert" className="block text-red-300">
          {error}
        </span>
      )}
    </label>
  );
}

function PullButton({ model, pulling, onPull }: { model: string; pulling: boolean; onPull: () => void }) {
  return (
    <Button size="sm" className="max-w-full" disabled={pulling} onClick={onPull}>
      {pulling ? <Spinner /> : <Download className="h-3.5 w-3.5 shrink-0" aria-hidden />}
      <span className="truncate">{pulling ? `Pulling ${model}…` : `Pull model "${model}"`}</span>
    </Button>
  );
}

export function GeneralTab({ settings, edit, keys, work, prompt, logPath }: {
  settings: AppSettings;
  edit: Edit;
  keys: Keys;
  work: TabWork;
  prompt: PromptText;
  logPath: string;
}) {
  const provider = settings.provider;
  const { modelsPage } = providerDecl(provider);
  const ollama = provider === "ollama";
  const status = useOllamaStatus(settings.ollamaBaseUrl, ollama);
  const installed = ollama && status.status?.running ? status.status.models : [];
  const { pull, update } = work;
  const { result: test, setResult: setTest, testing } = work.test;
  const setModel = (model: string) => edit((s) => ({ ...s, model }));

  // A pull that went through (also one started before the tab was last shown) re-reads the models.
  const recheck = status.recheck;
  const pulledSeen = useRef(pull.pulled);
  useEffect(() => {
    if (pull.pulled === pulledSeen.current) return;
    pulledSeen.current = pull.pulled;
    recheck();
  }, [pull.pulled, recheck]);
  // A test that reached Ollama says the box's "not detected" is out of date: it reads again.
  const testSeen = useRef(test);
  useEffect(() => {
    if (test === testSeen.current) return;
    testSeen.current = test;
    if (ollama && test?.ok) recheck();
  }, [test, ollama, recheck]);

  return (
    <div className="space-y-4">
      <Section icon={Bot} title="AI Provider">
        <Choice
          label="AI Provider"
          options={PROVIDERS.map((p) => ({ value: p.id, label: p.label }))}
          value={provider}
          onChoose={(p) => {
            setTest(null);
            edit((s) => ({ ...s, provider: p, model: defaultModel(providerId(p)) }));
          }}
        />
        {ollama && <OllamaStatusBox checking={status.checking} status={status.status} baseUrl={settings.ollamaBaseUrl} />}
      </Section>

      <Section title="Model">
        {isCloudProvider(provider) && <ModelChips chips={MODEL_CHIPS[provider]} value={settings.model} onPick={setModel} />}
        {installed.length > 0 && <InstalledModelSelect models={installed} value={settings.model} onChange={setModel} />}
        <input
          className={FIELD}
          aria-label="Model"
          spellCheck={false}
          placeholder={defaultModel(providerId(provider))}
          value={settings.model}
          onChange={(e) => setModel(e.target.value)}
        />
        {modelsPage !== "" && (
          <p className="text-[11px] text-white/45">{`Any ${providerDecl(provider).label} model slug — see ${modelsPage} for the full list.`}</p>
        )}
        {ollama && <OllamaModelHints model={settings.model} />}
        {ollama && status.status?.running && settings.model.trim() !== "" && !installedModel(installed, settings.model) && (
          <PullButton model={settings.model} pulling={pull.pulling} onPull={() => void pull.pull(settings)} />
        )}
        {ollama && pull.message && (
          <p data-testid="pull-message" className={`break-words text-[11px] ${pull.message.ok ? "text-emerald-300" : "text-red-300"}`}>
            {pull.message.text}
          </p>
        )}
      </Section>

      {ollama && (
        <Section title="Ollama Base URL">
          <input
            className={FIELD}
            aria-label="Ollama Base URL"
            spellCheck={false}
            placeholder={DEFAULT_OLLAMA_BASE_URL}
            value={settings.ollamaBaseUrl}
            onChange={(e) => {
              const ollamaBaseUrl = e.target.value;
              edit((s) => ({ ...s, ollamaBaseUrl }));
            }}
          />
        </Section>
      )}

      {isCloudProvider(provider) && <KeySection provider={provider} keys={keys} />}

      <div className="space-y-1.5">
        <Button size="sm" disabled={testing} onClick={() => void work.test.run(settings)}>
          {testing ? <Spinner /> : <Plug className="h-3.5 w-3.5" aria-hidden />} {testing ? "Testing…" : "Test connection"}
        </Button>
        {test && <Notice kind={test.ok ? "success" : "error"}>{test.message}</Notice>}
      </div>

      <SystemPromptEditor prompt={prompt} />

      <Section icon={Gauge} title="Budget" hint="Per-task safety limits. The agent loop stops once either limit is reached to avoid runaway cost.">
        <div className="grid grid-cols-2 gap-2">
          <NumberField
            label="Max steps"
            min={1}
            value={settings.maxStepsPerSession}
            rule={STEPS_RULE}
            onValue={(n) => edit((s) => ({ ...s, maxStepsPerSession: n }))}
          />
          <NumberField
            label="Max cost (USD)"
            min={0}
            step={0.05}
            value={settings.maxCostUsdPerSession}
            rule={COST_RULE}
            onValue={(n) => edit((s) => ({ ...s, maxCostUsdPerSession: n }))}
          />
        </div>
        <p className="text-[11px] text-white/45">
          Cost is an approximate estimate from input-token usage (OpenAI models only); set 0 for unlimited.
        </p>
      </Section>

      <Section icon={FileText} title="Diagnostics" hint="Errors and crashes are written to a local log file. Open it to help with troubleshooting.">
        <Button size="sm" onClick={() => void openLogs().catch(() => {})}>
          <FolderOpen className="h-3.5 w-3.5" aria-hidden /> Open logs
        </Button>
        {logPath !== "" && (
          <p data-testid="log-path">
            <PathText path={logPath} className="text-[10px] text-white/40" />
          </p>
        )}
      </Section>

      <Section icon={Download} title="Updates" hint="Check for a new version of quillARK.">
        <UpdateControls u={update} />
      </Section>
    </div>
  );
}
