import { Bot, Check, CheckCircle2, KeyRound, TriangleAlert } from "lucide-react";
import { Notice } from "../components/Notice";
import {
  DEFAULT_OLLAMA_BASE_URL,
  InstalledModelSelect,
  KEY_LABELS,
  keyHint,
  keyPlaceholder,
  ModelChips,
  OllamaStatusBox,
  onboardingChips,
  PROVIDERS,
  providerInfo,
  RECOMMENDED_TEXT,
  supportsTools,
  type CloudProviderId,
} from "../providers";
import { StepTitle } from "./SimpleSteps";
import type { Onboarding } from "./useOnboarding";

const FIELD =
  "w-full rounded-lg border border-white/10 bg-white/5 px-2.5 py-1.5 text-sm text-white outline-none placeholder:text-white/30 focus:border-sky-400/60";
const LABEL = "mb-1 block text-xs font-medium text-white/60";

function KeySection({ w, id }: { w: Onboarding; id: CloudProviderId }) {
  const stored = w.keyStored[id];
  return (
    <div>
      <label htmlFor="onboarding-key" className={`${LABEL} flex items-center gap-1.5`}>
        <KeyRound className="h-3.5 w-3.5" aria-hidden /> {KEY_LABELS[id]}
      </label>
      {stored && (
        <p className="mb-1 flex items-center gap-1 text-xs text-emerald-300" data-testid="key-configured">
          <Check className="h-3.5 w-3.5" aria-hidden /> API key already configured
        </p>
      )}
      <input
        id="onboarding-key"
        type="password"
        autoComplete="off"
        spellCheck={false}
        className={FIELD}
        value={w.keyInputs[id]}
        placeholder={keyPlaceholder(id, stored)}
        onChange={(e) => w.changeKey(id, e.target.value)}
      />
      <p className="mt-1 text-[11px] text-white/40">{keyHint(id, "onboarding")}</p>
    </div>
  );
}

function CloudFields({ w, id }: { w: Onboarding; id: CloudProviderId }) {
  return (
    <>
      <div>
        <span className={LABEL}>Model</span>
        <ModelChips chips={onboardingChips(id)} value={w.model} onPick={w.changeModel} />
        <input
          aria-label="Model"
          className={`${FIELD} mt-1.5`}
          value={w.model}
          placeholder={providerInfo(id).defaultModel}
          spellCheck={false}
          onChange={(e) => w.changeModel(e.target.value)}
        />
      </div>
      <KeySection w={w} id={id} />
    </>
  );
}

function OllamaFields({ w }: { w: Onboarding }) {
  const { status, checking } = w.ollama;
  const installed = status?.running && status.models.length > 0 ? status.models : null;
  return (
    <>
      <div>
        <label htmlFor="onboarding-base-url" className={LABEL}>
          Ollama Base URL
        </label>
        <input
          id="onboarding-base-url"
          className={FIELD}
          value={w.baseUrl}
          placeholder={DEFAULT_OLLAMA_BASE_URL}
          spellCheck={false}
          onChange={(e) => w.changeBaseUrl(e.target.value)}
        />
      </div>
      <OllamaStatusBox checking={checking} status={status} baseUrl={w.baseUrl} />
      <div>
        <span className={LABEL}>Model</span>
        {installed ? (
          <InstalledModelSelect models={installed} value={w.model} onChange={w.changeModel} />
        ) : (
          <input
            aria-label="Model"
            className={FIELD}
            value={w.model}
            placeholder="llama3.1"
            spellCheck={false}
            onChange={(e) => w.changeModel(e.target.value)}
          />
        )}
        {w.model.trim() !== "" &&
          (supportsTools(w.model) ? (
            <p className="mt-1 flex items-center gap-1 text-xs text-emerald-300" data-testid="tools-line">
              <CheckCircle2 className="h-3.5 w-3.5" aria-hidden /> tools ✓
            </p>
          ) : (
            <p className="mt-1 flex items-center gap-1 text-xs text-amber-300" data-testid="tools-line">
              <TriangleAlert className="h-3.5 w-3.5" aria-hidden /> tools unknown — may not support tool calling
            </p>
          ))}
        <p className="mt-1 text-[11px] text-white/40">
          Tool-calling requires a tool-capable model. Recommended: {RECOMMENDED_TEXT}.
        </p>
      </div>
    </>
  );
}

export function ProviderStep({ w }: { w: Onboarding }) {
  return (
    <div className="space-y-3 text-sm">
      <StepTitle icon={<Bot className="h-4 w-4 text-sky-400" aria-hidden />}>Choose a provider</StepTitle>
      <div className="grid grid-cols-4 gap-1.5" role="group" aria-label="Provider">
        {PROVIDERS.map((p) => {
          const on = p.id === w.provider;
          return (
            <button
              key={p.id}
              type="button"
              aria-pressed={on}
              onClick={() => w.chooseProvider(p.id)}
              className={`rounded-lg border px-2 py-1.5 text-xs font-medium transition ${
                on ? "border-sky-400/60 bg-sky-500/20 text-white" : "border-white/10 bg-white/5 text-white/70 hover:bg-white/10"
              }`}
            >
              {p.label}
            </button>
          );
        })}
      </div>
      {w.provider === "ollama" ? <OllamaFields w={w} /> : <CloudFields w={w} id={w.provider} />}
      {w.error !== "" && <Notice kind="error">{w.error}</Notice>}
    </div>
  );
}
