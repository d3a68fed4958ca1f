// What the page knows about each provider: its label, the model that choosing
// it puts in place, the one-click model chips, the key section's texts, and
// which Ollama models are likely to call tools. The providers with their
// chips, key prefixes and pages, and the settings' defaults, come from
// contract/records.json (api/records.gen.ts).
import {
  PROVIDER_CATALOGUE,
  defaultAppSettings,
  type AppSettings,
  type KeyedProviderId,
  type ProviderDecl,
  type ProviderId,
} from "../api/records.gen";
import { forPlatform } from "../lib/platformWords";

export type { ProviderId };
export type CloudProviderId = KeyedProviderId;

export interface ProviderInfo {
  id: ProviderId;
  label: string;
  defaultModel: string;
}

/** In the order of the provider buttons. */
export const PROVIDERS: readonly ProviderInfo[] = PROVIDER_CATALOGUE.map((p) => ({
  id: p.id,
  label: p.choiceLabel,
  defaultModel: p.choiceModel,
}));

const isKeyed = (p: ProviderDecl): p is ProviderDecl & { id: CloudProviderId } => p.check === "key";

/** The providers whose key lives in the keyring. */
export const CLOUD_PROVIDERS: readonly CloudProviderId[] = PROVIDER_CATALOGUE.filter(isKeyed).map((p) => p.id);

export const DEFAULT_OLLAMA_BASE_URL = defaultAppSettings().ollamaBaseUrl;
export const OLLAMA_WEBSITE = "https://ollama.com";

export function isCloudProvider(id: string): id is CloudProviderId {
  return (CLOUD_PROVIDERS as readonly string[]).includes(id);
}

/** The declared provider stored as `stored`; anything unknown counts as the first, as on the back end. */
export function providerDecl(stored: unknown): ProviderDecl {
  return PROVIDER_CATALOGUE.find((p) => p.id === stored) ?? PROVIDER_CATALOGUE[0];
}

/** A stored provider name as one of ours: anything unknown counts as the first ("openai"). */
export function providerId(stored: unknown): ProviderId {
  return providerDecl(stored).id;
}

export function providerInfo(id: ProviderId): ProviderInfo {
  return PROVIDERS.find((p) => p.id === id) ?? PROVIDERS[0];
}

export const defaultModel = (id: ProviderId) => providerInfo(id).defaultModel;

export interface ModelChip {
  id: string;
  label: string;
}

const keyedDecls = PROVIDER_CATALOGUE.filter(isKeyed);
const byKeyed = <T>(of: (p: ProviderDecl) => T) =>
  Object.fromEntries(keyedDecls.map((p) => [p.id, of(p)])) as Record<CloudProviderId, T>;

/** The settings panel's chips, in order; Ollama has none. */
export const MODEL_CHIPS: Record<CloudProviderId, readonly ModelChip[]> = byKeyed((p) => p.modelChips);

const ONBOARDING_CHIP_COUNT = byKeyed((p) => p.onboardingChips);

/** The shorter set the first-run wizard offers: the leading chips of the panel's list. */
export function onboardingChips(id: CloudProviderId): readonly ModelChip[] {
  return MODEL_CHIPS[id].slice(0, ONBOARDING_CHIP_COUNT[id]);
}

const TOOL_CAPABLE_PREFIXES = [
  "llama3.1",
  "llama3.2",
  "llama3.3",
  "qwen2.5",
  "qwen3",
  "mistral-nemo",
  "mistral",
  "firefunction",
  "command-r",
  "hermes3",
];

/** Whether an Ollama model name belongs to a family known to call tools (a name heuristic). */
export function supportsTools(model: string): boolean {
  const m = model.trim().toLowerCase();
  return m !== "" && TOOL_CAPABLE_PREFIXES.some((p) => m.startsWith(p));
}

/** Whether an Ollama model name has a tag: a ":" after the last "/" (a registry host may carry a port). */
const hasTag = (name: string) => name.slice(name.lastIndexOf("/") + 1).includes(":");

/** The installed Ollama model that `model` names, reading a name without a tag as "{name}:latest" as Ollama does. */
export function installedModel(installed: readonly string[], model: string): string | undefined {
  const full = (name: string) => (hasTag(name) ? name : `${name}:latest`);
  return installed.find((m) => full(m) === full(model));
}

export const RECOMMENDED_MODELS: readonly string[] = ["llama3.1", "qwen2.5"];
export const RECOMMENDED_TEXT = RECOMMENDED_MODELS.join(", ");

export const KEY_LABELS = byKeyed((p) => `${p.label} API Key`);

const KEY_PREFIXES = byKeyed((p) => p.keyPrefix);

/** The key field's placeholder: an invitation to replace a stored key, else the provider's usual prefix. */
export function keyPlaceholder(id: CloudProviderId, stored: boolean): string {
  return stored ? "Enter a new key to replace…" : `${KEY_PREFIXES[id]}…`;
}

/** The hint under a key field; where a provider names its keys page, the panel and the wizard word it a little differently. */
export function keyHint(id: CloudProviderId, where: "settings" | "onboarding"): string {
  const { keysPage } = providerDecl(id);
  if (keysPage === "") return forPlatform("Stored securely in your macOS keychain — never written to settings.");
  const store = where === "settings" ? "Stored securely in your macOS keychain." : "Stored securely in your keychain.";
  return forPlatform(`Get your key at ${keysPage}. ${store}`);
}

/** The validation text of "Test & continue" with neither a typed nor a stored key. */
export function missingKeyText(id: CloudProviderId): string {
  return `Paste your ${providerDecl(id).label} API key to continue.`;
}

const isRecord = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);

/** The record both views start from, with the back end's defaults. */
export const defaultSettings: () => AppSettings = defaultAppSettings;

/**
 * The loaded record merged key by key over the defaults, and its `security`
 * key by key over theirs. Keys the page does not know are kept, so a save
 * writes back what it read. A reply that is not an object keeps the defaults.
 */
export function mergeSettings(defaults: AppSettings, reply: unknown): AppSettings {
  const loaded: Record<string, unknown> = isRecord(reply) ? reply : {};
  const sec = loaded.security;
  const security =
    isRecord(sec) ? { ...defaults.security, ...sec } : defaults.security;
  return { ...defaults, ...loaded, security } as AppSettings;
}
