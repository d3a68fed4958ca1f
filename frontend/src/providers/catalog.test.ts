import { describe, expect, it } from "vitest";
import {
  defaultModel,
  defaultSettings,
  installedModel,
  keyHint,
  keyPlaceholder,
  mergeSettings,
  missingKeyText,
  MODEL_CHIPS,
  onboardingChips,
  providerId,
  PROVIDERS,
  supportsTools,
} from "./catalog";

describe("provider table", () => {
  it("lists the four providers in button order with their default models", () => {
    expect(PROVIDERS.map((p) => [p.id, p.label, defaultModel(p.id)])).toEqual([
      ["openai", "OpenAI", "gpt-4o-mini"],
      ["anthropic", "Anthropic", "claude-sonnet-4-5"],
      ["openrouter", "OpenRouter", "openai/gpt-4o-mini"],
      ["ollama", "Ollama (local)", "llama3.1"],
    ]);
  });

  it.each([
    ["ollama", "ollama"],
    ["anthropic", "anthropic"],
    ["openrouter", "openrouter"],
    ["openai", "openai"],
    ["OLLAMA", "openai"],
    ["", "openai"],
    [null, "openai"],
    [42, "openai"],
  ])("stored provider %j counts as %s", (stored, want) => expect(providerId(stored)).toBe(want));

  it("offers the panel's chips, and the wizard only the leading ones", () => {
    expect(MODEL_CHIPS.openai.map((c) => c.id)).toEqual(["gpt-4o-mini", "gpt-4o", "gpt-4.1", "gpt-4.1-mini", "gpt-4.1-nano", "o3-mini"]);
    expect(onboardingChips("openai").map((c) => c.label)).toEqual(["GPT-4o mini", "GPT-4o", "GPT-4.1", "GPT-4.1 mini"]);
    expect(onboardingChips("anthropic").map((c) => c.id)).toEqual(["claude-sonnet-4-5", "claude-haiku-3-5", "claude-opus-4-5"]);
    expect(onboardingChips("openrouter")).toHaveLength(6);
    expect(onboardingChips("openrouter").some((c) => c.id.startsWith("mistralai/"))).toBe(false);
    expect(MODEL_CHIPS.openrouter.at(-1)).toEqual({ id: "mistralai/mistral-small-3.1-24b-instruct", label: "Mistral Small 3.1" });
  });
});

describe("tool-capability test", () => {
  it.each([
    ["llama3.1", true],
    ["llama3.1:8b", true],
    ["  Llama3.2:latest ", true],
    ["llama3.3", true],
    ["qwen2.5-coder:7b", true],
    ["qwen3:4b", true],
    ["mistral-nemo", true],
    ["mistral:7b", true],
    ["firefunction-v2", true],
    ["command-r", true],
    ["hermes3", true],
    ["llama3", false],
    ["llama2", false],
    ["gemma2", false],
    ["phi3", false],
    ["", false],
    ["   ", false],
  ])("%j → %s", (model, want) => expect(supportsTools(model)).toBe(want));
});

describe("key section texts", () => {
  it("words placeholders, hints and the missing-key line per provider", () => {
    expect(keyPlaceholder("openai", false)).toBe("sk-…");
    expect(keyPlaceholder("anthropic", false)).toBe("sk-ant-…");
    expect(keyPlaceholder("openrouter", false)).toBe("sk-or-…");
    expect(keyPlaceholder("openrouter", true)).toBe("Enter a new key to replace…");
    expect(keyHint("openai", "onboarding")).toBe("Stored securely in your system keyring — never written to settings.");
    expect(keyHint("anthropic", "settings")).toBe("Stored securely in your system keyring — never written to settings.");
    expect(keyHint("openrouter", "settings")).toBe("Get your key at https://openrouter.ai/keys. Stored securely in your system keyring.");
    expect(keyHint("openrouter", "onboarding")).toBe("Get your key at https://openrouter.ai/keys. Stored securely in your system keyring.");
    expect(missingKeyText("openai")).toBe("Paste your OpenAI API key to continue.");
    expect(missingKeyText("anthropic")).toBe("Paste your Anthropic API key to continue.");
    expect(missingKeyText("openrouter")).toBe("Paste your OpenRouter API key to continue.");
  });
});

describe("mergeSettings", () => {
  it("merges key by key, security too, and keeps what the page does not know", () => {
    const merged = mergeSettings(defaultSettings(), {
      provider: "ollama",
      security: { toolOverrides: { write_file: "deny" } },
      maxStepsPerSession: 3,
      maxCostUsdPerSession: 0,
    });
    expect(merged).toEqual({
      provider: "ollama",
      model: "gpt-4o-mini",
      ollamaBaseUrl: "http://localhost:11434",
      security: { globalDefault: "ask", toolOverrides: { write_file: "deny" }, allowedPaths: [] },
      maxStepsPerSession: 3,
      maxCostUsdPerSession: 0,
    });
  });

  it("keeps the default security when the loaded one is not an object", () => {
    expect(mergeSettings(defaultSettings(), { security: [1] }).security).toEqual(defaultSettings().security);
    expect(mergeSettings(defaultSettings(), {})).toEqual(defaultSettings());
  });
});

describe("installed Ollama models", () => {
  it.each([
    ["no tag reads as latest", ["llama3.1:latest"], "llama3.1", "llama3.1:latest"],
    ["latest of an untagged listing", ["qwen2.5"], "qwen2.5:latest", "qwen2.5"],
    ["exact", ["llama3.1:8b"], "llama3.1:8b", "llama3.1:8b"],
    ["another tag", ["llama3.1:8b"], "llama3.1", undefined],
    ["a prefix is no match", ["llama3.1:latest"], "llama3", undefined],
    ["a registry port is no tag", ["localhost:5000/tool:latest"], "localhost:5000/tool", "localhost:5000/tool:latest"],
  ])("%s", (_name, installed, model, want) => {
    expect(installedModel(installed, model)).toBe(want);
  });
});
