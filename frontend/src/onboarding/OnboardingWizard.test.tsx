import { StrictMode } from "react";
import { describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import type { FakeScenario } from "../testing/fake-bridge";
import { OnboardingWizard } from "./OnboardingWizard";

type Handlers = Record<string, (a: Record<string, unknown>) => unknown>;

function renderWizard(scenario: FakeScenario = {}, handlers: Handlers = {}) {
  const fake = createFakeBridge({ keys: { openai: false, anthropic: false, openrouter: false }, ...scenario });
  for (const [cmd, fn] of Object.entries(handlers)) fake.setHandler(cmd, fn);
  window.quillark = fake.api;
  const onComplete = vi.fn();
  const onSkip = vi.fn();
  render(
    <StrictMode>
      <OnboardingWizard onComplete={onComplete} onSkip={onSkip} />
    </StrictMode>,
  );
  return { fake, onComplete, onSkip };
}

const button = (name: string | RegExp) => screen.getByRole("button", { name });
const wizard = () => screen.getByTestId("onboarding");
const dots = () => [...screen.getByTestId("step-dots").children].map((d) => (d as HTMLElement).dataset.state);
const modelField = () => screen.getByRole("textbox", { name: "Model" }) as HTMLInputElement;
const keyField = () => document.getElementById("onboarding-key") as HTMLInputElement;
const notice = () => screen.queryByRole("alert")?.textContent ?? null;

async function toProviderStep() {
  // The opening reads settle first, so they do not overwrite what a test types.
  await act(async () => {});
  fireEvent.click(button(/^Continue/));
  await screen.findByText("Choose a provider");
}

/** Clicks "Test & continue" and lets the fake's answers settle (they all resolve at once). */
async function testAndContinue() {
  await act(async () => {
    fireEvent.click(button("Test & continue"));
    await new Promise((r) => setTimeout(r, 0));
  });
}

describe("frame and texts", () => {
  it("walks welcome → provider → permissions → ready with dots, Back and the primary button", async () => {
    const { onComplete, onSkip } = renderWizard({ keys: { openai: true } });
    expect(wizard().dataset.step).toBe("welcome");
    expect(screen.getByText("Welcome to quillARK")).toBeInTheDocument();
    expect(
      screen.getByText(
        "quillARK is an AI-powered launcher for Linux. Ask in natural language to control apps, files, and system functions — quillARK figures out the right tools and runs them for you.",
      ),
    ).toBeInTheDocument();
    expect(screen.getByText("Let’s connect an AI provider so you can start automating. It only takes a moment.")).toBeInTheDocument();
    expect(dots()).toEqual(["current", "todo", "todo", "todo"]);
    expect(button("Back")).toBeDisabled();
    expect(button("Skip")).toHaveAttribute("title", "Skip setup");

    await toProviderStep();
    expect(dots()).toEqual(["done", "current", "todo", "todo"]);
    fireEvent.click(button("Back"));
    expect(wizard().dataset.step).toBe("welcome");
    await toProviderStep();
    await testAndContinue();

    expect(wizard().dataset.step).toBe("permissions");
    expect(dots()).toEqual(["done", "done", "current", "todo"]);
    expect(screen.getByText("Grant permissions")).toBeInTheDocument();
    expect(
      screen.getByText(
        "Your desktop gates app and computer control behind privacy permissions. Grant these so quillARK can act for you — you can change them anytime in system settings.",
      ),
    ).toBeInTheDocument();
    expect(
      screen.getByText(
        "Automation (controlling other apps) is approved by your desktop the first time it’s used — there’s nothing to grant here in advance. You can continue without granting everything.",
      ),
    ).toBeInTheDocument();
    fireEvent.click(button(/^Continue/));

    expect(wizard().dataset.step).toBe("ready");
    expect(dots()).toEqual(["done", "done", "done", "current"]);
    expect(screen.getByText("You’re all set")).toBeInTheDocument();
    expect(
      screen.getByText((_, el) =>
        el?.tagName === "P" &&
        el.textContent ===
          "Your provider is connected and ready. Type a request like “take a screenshot” or “what’s my battery level” to get started.",
      ),
    ).toBeInTheDocument();
    expect(screen.getByText("“take a screenshot”").className).toContain("text-white/95");
    expect(screen.getByText("You can change providers, models, and permissions anytime in Settings.")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: /^Continue/ })).toBeNull();
    fireEvent.click(button("Get started"));
    expect(onComplete).toHaveBeenCalledTimes(1);
    fireEvent.click(button("Skip"));
    expect(onSkip).toHaveBeenCalledTimes(1);
  });

  it("Escape does nothing to the wizard", async () => {
    const { onSkip } = renderWizard();
    await toProviderStep();
    fireEvent.keyDown(document, { key: "Escape" });
    fireEvent.keyDown(modelField(), { key: "Escape" });
    expect(wizard().dataset.step).toBe("provider");
    expect(onSkip).not.toHaveBeenCalled();
  });
});

describe("opening", () => {
  it.each([
    { stored: "anthropic", want: "Anthropic", model: "claude-opus-4-5" },
    { stored: "openrouter", want: "OpenRouter", model: "meta-llama/llama-3.3-70b-instruct" },
    { stored: "openai", want: "OpenAI", model: "gpt-4.1" },
    { stored: "mistral", want: "OpenAI", model: "x" },
  ])("loaded provider $stored shows $want with the loaded model", async ({ stored, want, model }) => {
    renderWizard({ settings: { provider: stored, model, ollamaBaseUrl: "http://localhost:11434" } });
    await toProviderStep();
    expect(button(want)).toHaveAttribute("aria-pressed", "true");
    expect(modelField().value).toBe(model);
  });

  it("a late opening read does not undo what the user already chose", async () => {
    let answer: (v: unknown) => void = () => {};
    renderWizard({}, { get_settings: () => new Promise((r) => (answer = r)) });
    await toProviderStep();
    fireEvent.click(button("OpenRouter"));
    await act(async () => answer({ provider: "ollama", model: "qwen2.5", ollamaBaseUrl: "http://h:1" }));
    expect(button("OpenRouter")).toHaveAttribute("aria-pressed", "true");
    expect(modelField().value).toBe("openai/gpt-4o-mini");
  });

  it("keeps the defaults when get_settings fails and counts a failed key check as no key", async () => {
    const { fake } = renderWizard(
      { settings: { provider: "anthropic", model: "claude-opus-4-5" }, keys: { openai: true } },
      { get_settings: () => Promise.reject("broken"), has_api_key_cmd: () => Promise.reject("no keyring") },
    );
    await toProviderStep();
    expect(fake.callsOf("has_api_key_cmd").map((c) => c.args.provider)).toEqual(["openai", "anthropic", "openrouter"]);
    expect(button("OpenAI")).toHaveAttribute("aria-pressed", "true");
    expect(modelField().value).toBe("gpt-4o-mini");
    expect(screen.queryByTestId("key-configured")).toBeNull();
    expect(keyField().placeholder).toBe("sk-…");
  });
});

describe("provider step", () => {
  it("shows each cloud provider's chips, key label, placeholder and hint", async () => {
    renderWizard({ keys: { anthropic: true } });
    await toProviderStep();
    const chips = () => within(screen.getByRole("group", { name: "Models" })).getAllByRole("button").map((b) => b.textContent);
    expect(chips()).toEqual(["GPT-4o mini", "GPT-4o", "GPT-4.1", "GPT-4.1 mini"]);
    expect(screen.getByText("OpenAI API Key")).toBeInTheDocument();
    expect(keyField()).toHaveAttribute("type", "password");
    expect(keyField()).toHaveAttribute("autocomplete", "off");
    expect(screen.getByText("Stored securely in your system keyring — never written to settings.")).toBeInTheDocument();

    fireEvent.click(button("Anthropic"));
    expect(chips()).toEqual(["Claude Sonnet 4.5", "Claude Haiku 3.5", "Claude Opus 4.5"]);
    expect(screen.getByTestId("key-configured")).toHaveTextContent("API key already configured");
    expect(keyField().placeholder).toBe("Enter a new key to replace…");

    fireEvent.click(button("OpenRouter"));
    expect(chips()).toHaveLength(6);
    expect(keyField().placeholder).toBe("sk-or-…");
    expect(screen.getByText("OpenRouter API Key")).toBeInTheDocument();
    expect(
      screen.getByText("Get your key at https://openrouter.ai/keys. Stored securely in your system keyring."),
    ).toBeInTheDocument();
  });

  it("picking a provider replaces the typed model; chips set it and light up", async () => {
    renderWizard();
    await toProviderStep();
    fireEvent.change(modelField(), { target: { value: "my-own-model" } });
    expect(screen.getByRole("button", { name: "GPT-4o mini" })).toHaveAttribute("aria-pressed", "false");
    fireEvent.click(button("Anthropic"));
    expect(modelField().value).toBe("claude-sonnet-4-5");
    expect(modelField().placeholder).toBe("claude-sonnet-4-5");
    fireEvent.click(button("Claude Haiku 3.5"));
    expect(modelField().value).toBe("claude-haiku-3-5");
    expect(button("Claude Haiku 3.5")).toHaveAttribute("aria-pressed", "true");
    fireEvent.click(button("Anthropic"));
    expect(modelField().value).toBe("claude-sonnet-4-5");
    fireEvent.click(button("OpenRouter"));
    expect(modelField().value).toBe("openai/gpt-4o-mini");
    fireEvent.click(button("Ollama (local)"));
    expect(modelField().value).toBe("llama3.1");
  });

  it.each([
    ["OpenAI", "Paste your OpenAI API key to continue."],
    ["Anthropic", "Paste your Anthropic API key to continue."],
    ["OpenRouter", "Paste your OpenRouter API key to continue."],
  ])("%s with no key, typed or stored: %s", async (label, text) => {
    const { fake } = renderWizard();
    await toProviderStep();
    fireEvent.click(button(label));
    fireEvent.change(keyField(), { target: { value: "   " } });
    await testAndContinue();
    expect(notice()).toBe(text);
    expect(fake.callsOf("set_api_key")).toEqual([]);
    expect(fake.callsOf("test_provider_connection")).toEqual([]);
    // Picking a provider clears the error.
    fireEvent.click(button(label));
    expect(notice()).toBeNull();
  });

  it("a stored key (also OpenAI's environment key) passes with an empty field", async () => {
    const { fake } = renderWizard({ keys: { openai: true } });
    await toProviderStep();
    expect(screen.getByTestId("key-configured")).toBeInTheDocument();
    await testAndContinue();
    expect(fake.callsOf("set_api_key")).toEqual([]);
    expect(fake.callsOf("test_provider_connection")[0].args).toEqual({
      provider: "openai",
      model: "gpt-4o-mini",
      ollamaBaseUrl: "http://localhost:11434",
    });
    expect(wizard().dataset.step).toBe("permissions");
  });

  it("saves a typed key, trimmed, before the test; a blank cloud model is still tested and saved", async () => {
    const { fake } = renderWizard();
    await toProviderStep();
    fireEvent.click(button("Anthropic"));
    fireEvent.change(modelField(), { target: { value: "" } });
    fireEvent.change(keyField(), { target: { value: "  sk-ant-123  " } });
    await testAndContinue();
    const order = fake.calls.map((c) => c.cmd).filter((c) => ["set_api_key", "test_provider_connection", "save_settings"].includes(c));
    expect(order).toEqual(["set_api_key", "test_provider_connection", "save_settings"]);
    expect(fake.callsOf("set_api_key")[0].args).toEqual({ provider: "anthropic", key: "sk-ant-123" });
    expect(fake.callsOf("test_provider_connection")[0].args).toMatchObject({ provider: "anthropic", model: "" });
    expect(fake.scenario.settings).toMatchObject({ provider: "anthropic", model: "" });
    expect(wizard().dataset.step).toBe("permissions");
    // The inputs survive moving between steps; the typed key was cleared once stored.
    fireEvent.click(button("Back"));
    expect(button("Anthropic")).toHaveAttribute("aria-pressed", "true");
    expect(keyField().value).toBe("");
    expect(screen.getByTestId("key-configured")).toBeInTheDocument();
  });

  it("saves the loaded record with only provider, model and base URL replaced", async () => {
    const stored = {
      provider: "ollama",
      model: "qwen2.5",
      ollamaBaseUrl: "http://10.0.0.2:11434",
      security: { globalDefault: "deny", toolOverrides: { write_file: "auto" }, allowedPaths: ["/srv/data"] },
      maxStepsPerSession: 3,
      maxCostUsdPerSession: 1.25,
    };
    const { fake } = renderWizard({ settings: stored, keys: { openrouter: true } });
    await toProviderStep();
    fireEvent.click(button("OpenRouter"));
    fireEvent.click(button("Gemini 2.0 Flash"));
    await testAndContinue();
    expect(fake.callsOf("save_settings")[0].args).toEqual({
      settings: { ...stored, provider: "openrouter", model: "google/gemini-2.0-flash-001" },
    });
  });

  it("shows Testing… and locks Back and the button while the test runs", async () => {
    const { fake } = renderWizard({ keys: { openai: true } });
    await toProviderStep();
    fake.hold("test_provider_connection");
    fireEvent.click(button("Test & continue"));
    await waitFor(() => expect(button("Testing…")).toBeDisabled());
    expect(within(button("Testing…")).getByTestId("spinner")).toBeInTheDocument();
    expect(button("Back")).toBeDisabled();
    fireEvent.click(button("Testing…"));
    expect(fake.heldCount("test_provider_connection")).toBe(1);
    await act(async () => fake.release("test_provider_connection", { value: "OpenAI reachable" }));
    expect(wizard().dataset.step).toBe("permissions");
  });

  it.each([
    { failing: "set_api_key", text: "Failed to store API key: no Secret Service", keyStays: false },
    { failing: "test_provider_connection", text: "Network error: Connection refused", keyStays: true },
    { failing: "save_settings", text: "Failed to save settings: Permission denied", keyStays: true },
  ])("a failing $failing shows its text and stays; nothing is half saved", async ({ failing, text, keyStays }) => {
    const before = {
      provider: "ollama",
      model: "llama3.1",
      ollamaBaseUrl: "http://localhost:11434",
      security: { globalDefault: "ask", toolOverrides: {}, allowedPaths: [] },
      maxStepsPerSession: 8,
      maxCostUsdPerSession: 0.5,
    };
    const { fake } = renderWizard({ settings: before }, { [failing]: () => Promise.reject(text) });
    await toProviderStep();
    fireEvent.click(button("OpenAI"));
    fireEvent.change(keyField(), { target: { value: "sk-typed" } });
    await testAndContinue();
    expect(notice()).toBe(text);
    expect(wizard().dataset.step).toBe("provider");
    expect(fake.scenario.settings).toEqual(before);
    expect(fake.scenario.keys!.openai).toBe(keyStays);
    expect(screen.queryByTestId("key-configured") !== null).toBe(keyStays);
    expect(keyField().value).toBe(keyStays ? "" : "sk-typed");

    // Once the fault is gone the stored key carries the next try with an empty field.
    const working: Record<string, (a: Record<string, unknown>) => unknown> = {
      set_api_key: (a) => ((fake.scenario.keys![a.provider as string] = true), null),
      test_provider_connection: () => "OpenAI reachable",
      save_settings: (a) => ((fake.scenario.settings = a.settings as Record<string, unknown>), null),
    };
    fake.setHandler(failing, working[failing]);
    await testAndContinue();
    expect(wizard().dataset.step).toBe("permissions");
  });

  it("a failed opening read is tried again before saving, so the user's security values survive", async () => {
    const stored = {
      provider: "openai",
      model: "gpt-4o",
      ollamaBaseUrl: "http://localhost:11434",
      security: { globalDefault: "deny", toolOverrides: {}, allowedPaths: ["/x"] },
      maxStepsPerSession: 2,
      maxCostUsdPerSession: 0,
    };
    let fail = true;
    const { fake } = renderWizard(
      { keys: { openai: true } },
      { get_settings: () => (fail ? Promise.reject("busy") : JSON.parse(JSON.stringify(stored))) },
    );
    await toProviderStep();
    expect(modelField().value).toBe("gpt-4o-mini");
    fail = false;
    await testAndContinue();
    expect(fake.callsOf("save_settings")[0].args.settings).toEqual({ ...stored, model: "gpt-4o-mini" });
  });
});

describe("Ollama branch", () => {
  it("checks the base URL, offers installed models with the tools mark, and tests the picked one", async () => {
    const { fake } = renderWizard({ ollama: { running: true, models: ["llama3.1:8b", "gemma2:2b"] } });
    await toProviderStep();
    fake.hold("ollama_status");
    fireEvent.click(button("Ollama (local)"));
    expect(screen.getByTestId("ollama-status")).toHaveTextContent("Checking Ollama…");
    expect(fake.callsOf("ollama_status").at(-1)!.args).toEqual({ baseUrl: "http://localhost:11434" });
    await act(async () => fake.release("ollama_status"));
    expect(screen.getByTestId("ollama-status")).toHaveTextContent("Ollama running (2 models)");
    expect(screen.getByText("Ollama Base URL")).toBeInTheDocument();
    expect((screen.getByLabelText("Ollama Base URL") as HTMLInputElement).placeholder).toBe("http://localhost:11434");

    const select = screen.getByRole("combobox", { name: "Installed model" }) as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toEqual(["Select installed model…", "llama3.1:8b · tools ✓", "gemma2:2b"]);
    expect(select.value).toBe(""); // "llama3.1" is not installed under that name
    expect(screen.getByTestId("tools-line")).toHaveTextContent("tools ✓");
    expect(screen.getByText("Tool-calling requires a tool-capable model. Recommended: llama3.1, qwen2.5.")).toBeInTheDocument();

    fireEvent.change(select, { target: { value: "gemma2:2b" } });
    expect(screen.getByTestId("tools-line")).toHaveTextContent("tools unknown — may not support tool calling");
    fireEvent.change(select, { target: { value: "" } });
    expect(screen.queryByTestId("tools-line")).toBeNull();
    await testAndContinue();
    expect(notice()).toBe("Select an installed Ollama model to continue.");
    expect(fake.callsOf("test_provider_connection")).toEqual([]);

    fireEvent.change(select, { target: { value: "llama3.1:8b" } });
    await testAndContinue();
    expect(fake.callsOf("test_provider_connection")[0].args).toEqual({
      provider: "ollama",
      model: "llama3.1:8b",
      ollamaBaseUrl: "http://localhost:11434",
    });
    expect(fake.scenario.settings).toMatchObject({ provider: "ollama", model: "llama3.1:8b" });
  });

  it("without a running Ollama the model is free text; each base URL edit checks again", async () => {
    const { fake } = renderWizard({ ollama: { running: false, models: [] } });
    await toProviderStep();
    fireEvent.click(button("Ollama (local)"));
    await waitFor(() =>
      expect(screen.getByTestId("ollama-status")).toHaveTextContent(
        "Ollama not detected at http://localhost:11434. Install it from https://ollama.com, then start it with ollama serve.",
      ),
    );
    expect(modelField().placeholder).toBe("llama3.1");
    fireEvent.change(screen.getByLabelText("Ollama Base URL"), { target: { value: "http://127.0.0.1:9" } });
    await waitFor(() => expect(fake.callsOf("ollama_status").at(-1)!.args).toEqual({ baseUrl: "http://127.0.0.1:9" }));
    await waitFor(() => expect(screen.getByTestId("ollama-status")).toHaveTextContent("Ollama not detected at http://127.0.0.1:9."));

    fireEvent.change(modelField(), { target: { value: "  " } });
    await testAndContinue();
    expect(notice()).toBe("Select an installed Ollama model to continue.");

    fake.scenario.testResult = { error: "Model 'phi9' not found on Ollama. Run: ollama pull phi9" };
    fireEvent.change(modelField(), { target: { value: "phi9" } });
    await testAndContinue();
    expect(notice()).toBe("Model 'phi9' not found on Ollama. Run: ollama pull phi9");
    expect(fake.callsOf("test_provider_connection")[0].args).toEqual({ provider: "ollama", model: "phi9", ollamaBaseUrl: "http://127.0.0.1:9" });
    expect(fake.callsOf("save_settings")).toEqual([]);
  });

  it("reads the status only on the provider step with Ollama chosen", async () => {
    const { fake } = renderWizard({ settings: { provider: "ollama", model: "llama3.1", ollamaBaseUrl: "http://localhost:11434" } });
    await act(async () => {});
    expect(fake.callsOf("ollama_status")).toEqual([]);
    await toProviderStep();
    await waitFor(() => expect(fake.callsOf("ollama_status")).toHaveLength(1));
    fireEvent.click(button("OpenAI"));
    fireEvent.click(button("Back"));
    await act(async () => {});
    expect(fake.callsOf("ollama_status")).toHaveLength(1);
  });
});

describe("permissions step", () => {
  const NONE = { accessibility: false, screenRecording: false, automation: true };

  async function toPermissions(scenario: FakeScenario = {}) {
    const r = renderWizard({ keys: { openai: true }, permissions: NONE, ...scenario });
    await toProviderStep();
    await testAndContinue();
    expect(wizard().dataset.step).toBe("permissions");
    return r;
  }
  const state = (kind: string) => within(screen.getByTestId(`permission-${kind}`)).getByTestId("permission-state").textContent?.trim();

  it("shows both cards as Needed with their actions, and turns Granted on focus", async () => {
    const { fake } = await toPermissions();
    expect(state("accessibility")).toBe("Needed");
    expect(state("screen_recording")).toBe("Needed");
    expect(screen.getByText("Lets quillARK control apps and send keystrokes on your behalf.")).toBeInTheDocument();
    expect(screen.getByText("Needed to capture the screen and read what’s on your computer.")).toBeInTheDocument();
    const card = within(screen.getByTestId("permission-screen_recording"));
    fireEvent.click(card.getByRole("button", { name: "Open system settings" }));
    expect(fake.callsOf("open_permission_settings")[0].args).toEqual({ kind: "screen_recording" });
    fireEvent.click(card.getByRole("button", { name: "Grant access" }));
    await waitFor(() => expect(fake.callsOf("request_permission")[0].args).toEqual({ kind: "screen_recording" }));

    fake.scenario.permissions = { ...NONE, accessibility: true };
    act(() => fake.focus(true));
    await waitFor(() => expect(state("accessibility")).toBe("Granted"));
    expect(within(screen.getByTestId("permission-accessibility")).queryByRole("button")).toBeNull();
    expect(state("screen_recording")).toBe("Needed");
  });

  it("turns Granted within 2,000 ms without a focus, and polls only on this step", async () => {
    const { fake } = await toPermissions();
    fake.scenario.permissions = { accessibility: true, screenRecording: true, automation: true };
    const t0 = Date.now();
    await waitFor(() => expect(state("screen_recording")).toBe("Granted"));
    expect(Date.now() - t0).toBeLessThan(2600);

    const reads = fake.callsOf("check_permissions").length;
    fireEvent.click(button(/^Continue/));
    await act(() => new Promise((r) => setTimeout(r, 2300)));
    expect(fake.callsOf("check_permissions").length - reads).toBe(1); // the one read when leaving the step
    act(() => fake.focus(true));
    await waitFor(() => expect(fake.callsOf("check_permissions").length - reads).toBe(2));
  }, 10000);
});
