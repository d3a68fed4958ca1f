// The General tab: provider and model, Ollama, keys, the connection test, the
// system prompt, budgets, diagnostics and the update controls.
import { describe, expect, it, vi } from "vitest";
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { mountPanel, openTab, saves } from "./testing";

const button = (name: string | RegExp) => screen.getByRole("button", { name });
const field = (name: string) => screen.getByRole("textbox", { name }) as HTMLInputElement;
const OLLAMA = { provider: "ollama", model: "llama3.1", ollamaBaseUrl: "http://127.0.0.1:7" };

describe("provider and model", () => {
  it("merges the loaded record over the defaults and replaces the model on every provider switch", async () => {
    const { fake } = mountPanel({ settings: { provider: "openai", model: "my-custom", security: { allowedPaths: ["/x"] } } });
    await openTab(fake, "General");
    const providers = within(screen.getByRole("group", { name: "AI Provider" }));
    expect(providers.getAllByRole("button").map((b) => b.textContent)).toEqual(["OpenAI", "Anthropic", "OpenRouter", "Ollama (local)"]);
    expect(field("Model").value).toBe("my-custom");
    expect(within(screen.getByRole("group", { name: "Models" })).getAllByRole("button")).toHaveLength(6);

    for (const [label, model] of [["OpenAI", "gpt-4o-mini"], ["Anthropic", "claude-sonnet-4-5"], ["OpenRouter", "openai/gpt-4o-mini"]]) {
      fireEvent.click(providers.getByRole("button", { name: label }));
      await waitFor(() => expect(saves(fake).at(-1)).toMatchObject({ model }));
    }
    expect(saves(fake)[0]).toEqual({
      provider: "openai", model: "gpt-4o-mini", ollamaBaseUrl: "http://localhost:11434",
      security: { globalDefault: "ask", toolOverrides: {}, allowedPaths: ["/x"] }, maxStepsPerSession: 8, maxCostUsdPerSession: 0.5,
    });
    expect(screen.getByText("Any OpenRouter model slug — see https://openrouter.ai/models for the full list.")).toBeInTheDocument();
    fireEvent.click(button("Llama 3.3 70B"));
    expect(button("Llama 3.3 70B")).toHaveAttribute("aria-pressed", "true");
    fireEvent.change(field("Model"), { target: { value: "" } });
    await waitFor(() => expect(saves(fake).at(-1)!.model).toBe(""));
    expect(saves(fake).map((s) => s.model).slice(-2)).toEqual(["meta-llama/llama-3.3-70b-instruct", ""]);
    expect(field("Model")).toHaveAttribute("placeholder", "openai/gpt-4o-mini");
  }, 20000);

  it("Ollama: status, installed models with tool marks, pull with progress and result, base URL", async () => {
    const { fake } = mountPanel({ settings: OLLAMA, ollama: { running: true, models: ["qwen2.5:7b", "gemma2"] } });
    await openTab(fake, "General");
    await screen.findByText("Ollama running (2 models)");
    expect(fake.callsOf("ollama_status")[0].args).toEqual({ baseUrl: "http://127.0.0.1:7" });
    const select = screen.getByRole("combobox", { name: "Installed model" }) as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toEqual(["Select installed model…", "qwen2.5:7b · tools ✓", "gemma2"]);
    expect(select.value).toBe("");
    expect(screen.queryByRole("group", { name: "Models" })).toBeNull();
    expect(screen.getByText("tools ✓")).toBeInTheDocument();
    expect(screen.getByText(/Tool-calling requires a tool-capable model\. Recommended: llama3\.1, qwen2\.5\. Models without tool support will return an error\./)).toBeInTheDocument();

    fake.hold("ollama_pull");
    fireEvent.click(button('Pull model "llama3.1"'));
    expect(await screen.findByRole("button", { name: "Pulling llama3.1…" })).toBeDisabled();
    expect(fake.callsOf("ollama_pull")[0].args).toEqual({ baseUrl: "http://127.0.0.1:7", model: "llama3.1" });
    // Ollama lists a model pulled without a tag under ":latest".
    fake.scenario.ollama = { running: true, models: ["qwen2.5:7b", "gemma2", "llama3.1:latest"] };
    fake.release("ollama_pull", { value: "Pulled llama3.1 (success)" });
    expect(await screen.findByTestId("pull-message")).toHaveTextContent("Pulled llama3.1 (success)");
    await screen.findByText("Ollama running (3 models)");
    expect(screen.queryByRole("button", { name: /Pull model/ })).toBeNull();
    expect(screen.getByTestId("pull-message")).toHaveTextContent("Pulled llama3.1 (success)");
    expect((screen.getByRole("combobox", { name: "Installed model" }) as HTMLSelectElement).value).toBe("llama3.1:latest");

    fireEvent.change(screen.getByRole("combobox", { name: "Installed model" }), { target: { value: "gemma2" } });
    await screen.findByText("tools unknown");
    expect(screen.getByText(/heuristic — may still work, but tool calling isn’t guaranteed\./)).toBeInTheDocument();
    await waitFor(() => expect(saves(fake).at(-1)!.model).toBe("gemma2"));

    fake.scenario.ollama = { running: false, models: [] };
    fireEvent.change(field("Ollama Base URL"), { target: { value: "http://127.0.0.1:8" } });
    await screen.findByText(/Ollama not detected at http:\/\/127\.0\.0\.1:8\./);
    expect(saves(fake).at(-1)!.ollamaBaseUrl).toBe("http://127.0.0.1:8");
    expect(field("Ollama Base URL")).toHaveAttribute("placeholder", "http://localhost:11434");
    expect(screen.queryByRole("combobox", { name: "Installed model" })).toBeNull();
  }, 20000);

  it("shows a failed pull's error text under the button", async () => {
    const { fake } = mountPanel({
      settings: { ...OLLAMA, model: "nosuch" }, ollama: { running: true, models: ["llama3.1"] },
      pull: { error: "Ollama pull failed: 500 pull model manifest: file does not exist" },
    });
    await openTab(fake, "General");
    const pullButton = await screen.findByRole("button", { name: 'Pull model "nosuch"' });
    const reads = fake.callsOf("ollama_status").length;
    fireEvent.click(pullButton);
    expect(await screen.findByTestId("pull-message")).toHaveTextContent("Ollama pull failed: 500 pull model manifest: file does not exist");
    expect(button('Pull model "nosuch"')).toBeEnabled();
    expect(fake.callsOf("ollama_status")).toHaveLength(reads);
  });
});

describe("API keys", () => {
  it("saves a trimmed key, empties the field, shows the notice for 2,500 ms, and never echoes the key", async () => {
    const logs = (["log", "info", "warn", "error", "debug"] as const).map((m) => vi.spyOn(console, m));
    const { fake } = mountPanel({ keys: { openai: false, anthropic: false, openrouter: false } });
    await openTab(fake, "General");
    const input = screen.getByLabelText("OpenAI API Key") as HTMLInputElement;
    expect(input.type).toBe("password");
    expect(input).toHaveAttribute("autocomplete", "off");
    expect(input).toHaveAttribute("placeholder", "sk-…");
    expect(screen.getByText("Stored securely in your system keyring — never written to settings.")).toBeInTheDocument();
    const save = within(input.parentElement!).getByRole("button", { name: "Save" });
    expect(save).toBeDisabled();
    fireEvent.change(input, { target: { value: "   " } });
    expect(save).toBeDisabled();

    fake.hold("set_api_key");
    fireEvent.change(input, { target: { value: "  sk-secret-123  " } });
    fireEvent.click(save);
    await waitFor(() => expect(save).toBeDisabled());
    expect(fake.callsOf("set_api_key")[0].args).toEqual({ provider: "openai", key: "sk-secret-123" });
    fake.release("set_api_key");
    const notice = await screen.findByText("API key saved.");
    const shownAt = Date.now();
    expect(input.value).toBe("");
    expect(screen.getByText("API key configured")).toBeInTheDocument();
    expect(input).toHaveAttribute("placeholder", "Enter a new key to replace…");
    expect(document.body.innerHTML).not.toContain("sk-secret-123");
    for (const spy of logs) expect(JSON.stringify(spy.mock.calls)).not.toContain("sk-secret-123");
    // Still there well into its 2,500 ms, gone soon after.
    await act(() => new Promise((r) => setTimeout(r, 1500 - (Date.now() - shownAt))));
    expect(notice).toBeInTheDocument();
    await waitFor(() => expect(notice).not.toBeInTheDocument());
    expect(fake.callsOf("has_api_key_cmd")).toHaveLength(6);
  });

  it("keeps the typed key when the save fails; Clear removes the key and checks again", async () => {
    const { fake } = mountPanel({ settings: { provider: "openrouter", model: "x" }, keys: { openai: false, anthropic: false, openrouter: true } });
    await openTab(fake, "General");
    expect(screen.getByText("Get your key at https://openrouter.ai/keys. Stored securely in your system keyring.")).toBeInTheDocument();
    fake.setHandler("set_api_key", () => Promise.reject("Failed to store the key"));
    const input = screen.getByLabelText("OpenRouter API Key") as HTMLInputElement;
    fireEvent.change(input, { target: { value: "sk-or-1" } });
    fireEvent.click(within(input.parentElement!).getByRole("button", { name: "Save" }));
    await waitFor(() => expect(fake.callsOf("set_api_key")).toHaveLength(1));
    await act(async () => {});
    expect(input.value).toBe("sk-or-1");
    expect(screen.queryByText("API key saved.")).toBeNull();

    fireEvent.click(button("Clear"));
    await waitFor(() => expect(screen.queryByText("API key configured")).toBeNull());
    expect(fake.callsOf("remove_api_key")[0].args).toEqual({ provider: "openrouter" });
    expect(fake.callsOf("has_api_key_cmd")).toHaveLength(6);
  });
});

describe("connection test", () => {
  it("shows the reply in green, an error in red, and clears on a provider switch or key save", async () => {
    const { fake } = mountPanel({ settings: { provider: "anthropic", model: "claude-haiku-3-5" }, testResult: "Anthropic reachable" });
    await openTab(fake, "General");
    fake.hold("test_provider_connection");
    fireEvent.click(button("Test connection"));
    expect(await screen.findByRole("button", { name: "Testing…" })).toBeDisabled();
    fake.release("test_provider_connection");
    expect(await screen.findByText("Anthropic reachable")).toBeInTheDocument();
    expect(screen.getByText("Anthropic reachable").closest("[data-notice]")).toHaveAttribute("data-notice", "success");
    expect(fake.callsOf("test_provider_connection")[0].args).toEqual({
      provider: "anthropic", model: "claude-haiku-3-5", ollamaBaseUrl: "http://localhost:11434",
    });

    fake.scenario.testResult = { error: "Anthropic API key rejected (401)" };
    fireEvent.click(button("Test connection"));
    expect(await screen.findByRole("alert")).toHaveTextContent("Anthropic API key rejected (401)");
    fireEvent.change(screen.getByLabelText("Anthropic API Key"), { target: { value: "sk-ant-x" } });
    fireEvent.click(within(screen.getByLabelText("Anthropic API Key").parentElement!).getByRole("button", { name: "Save" }));
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());

    fireEvent.click(button("Test connection"));
    await screen.findByRole("alert");
    fireEvent.click(button("OpenAI"));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("Ollama status box", () => {
  it("follows a successful connection test: the box reads again and says running", async () => {
    const { fake } = mountPanel({ settings: { provider: "ollama", model: "llama3.1" }, ollama: { running: false, models: [] }, testResult: "Ollama reachable — model llama3.1 installed" });
    await openTab(fake, "General");
    await waitFor(() => expect(screen.getByTestId("ollama-status")).toHaveAttribute("data-state", "missing"));
    const reads = fake.callsOf("ollama_status").length;
    // Ollama has come up since the box last read.
    fake.scenario.ollama = { running: true, models: ["llama3.1"] };
    fireEvent.click(button("Test connection"));
    expect(await screen.findByText("Ollama reachable — model llama3.1 installed")).toBeInTheDocument();
    await waitFor(() => expect(screen.getByTestId("ollama-status")).toHaveAttribute("data-state", "running"));
    expect(fake.callsOf("ollama_status")).toHaveLength(reads + 1);
    // A failed test reads nothing.
    fake.scenario.testResult = { error: "Ollama is not running" };
    fireEvent.click(button("Test connection"));
    await screen.findByRole("alert");
    expect(fake.callsOf("ollama_status")).toHaveLength(reads + 1);
  });
});

describe("system prompt", () => {
  it("Save is enabled only for a changed text; Reset stores the empty text and shows the fallback", async () => {
    const { fake } = mountPanel({ systemPrompt: "Custom prompt", defaultPrompt: "Built-in prompt" });
    await openTab(fake, "General");
    const area = screen.getByRole("textbox", { name: "System prompt" }) as HTMLTextAreaElement;
    expect(area.value).toBe("Custom prompt");
    expect(area).toHaveAttribute("rows", "8");
    expect(area).toHaveAttribute("spellcheck", "false");
    const save = within(area.parentElement!).getByRole("button", { name: "Save" });
    expect(save).toBeDisabled();
    fireEvent.change(area, { target: { value: "Custom prompt!" } });
    expect(save).toBeEnabled();
    fireEvent.click(save);
    expect(await screen.findByText("Saved.")).toBeInTheDocument();
    expect(fake.callsOf("save_system_prompt")[0].args).toEqual({ prompt: "Custom prompt!" });
    expect(save).toBeDisabled();
    fireEvent.click(screen.getByTitle("Reset to bundled default"));
    await waitFor(() => expect(area.value).toBe("Built-in prompt"));
    expect(fake.callsOf("save_system_prompt")[1].args).toEqual({ prompt: "" });
    expect(save).toBeDisabled();
    await waitFor(() => expect(screen.queryByText("Saved.")).toBeNull());
  });
});

describe("budget, diagnostics", () => {
  it.each([
    { label: "Max steps", typed: "0", stored: 1 },
    { label: "Max steps", typed: "-4", stored: 1 },
    { label: "Max steps", typed: "25", stored: 25 },
    { label: "Max cost (USD)", typed: "-1", stored: 0 },
    { label: "Max cost (USD)", typed: "1.25", stored: 1.25 },
  ])("$label typed '$typed' stores $stored", async ({ label, typed, stored }) => {
    const { fake } = mountPanel();
    await openTab(fake, "General");
    fireEvent.change(screen.getByRole("spinbutton", { name: label }), { target: { value: typed } });
    const key = label === "Max steps" ? "maxStepsPerSession" : "maxCostUsdPerSession";
    await waitFor(() => expect(saves(fake).at(-1)![key]).toBe(stored));
  });

  it.each([
    { label: "Max steps", key: "maxStepsPerSession", start: 8, typed: "5", empty: 1 },
    { label: "Max cost (USD)", key: "maxCostUsdPerSession", start: 0.5, typed: "2", empty: 0 },
  ] as const)("$label stays empty while typing, stores what is typed next, and stores $empty when left empty", async ({ label, key, typed, empty }) => {
    const { fake } = mountPanel();
    await openTab(fake, "General");
    const field = screen.getByRole("spinbutton", { name: label }) as HTMLInputElement;
    field.focus();
    fireEvent.change(field, { target: { value: "" } });
    expect(field.value).toBe("");
    await act(async () => {});
    expect(saves(fake)).toHaveLength(0);
    fireEvent.change(field, { target: { value: typed } });
    await waitFor(() => expect(saves(fake).at(-1)![key]).toBe(Number(typed)));
    expect(field.value).toBe(typed);
    fireEvent.change(field, { target: { value: "" } });
    fireEvent.blur(field);
    await waitFor(() => expect(saves(fake).at(-1)![key]).toBe(empty));
    expect(field.value).toBe(String(empty));
  });

  it("a fractional step count is named in the user's words and not sent", async () => {
    const { fake } = mountPanel({ settings: { provider: "openai", maxStepsPerSession: 12 } });
    await openTab(fake, "General");
    const steps = screen.getByRole("spinbutton", { name: "Max steps" }) as HTMLInputElement;
    expect(steps.value).toBe("12");
    fireEvent.change(steps, { target: { value: "2.5" } });
    expect(await screen.findByRole("alert")).toHaveTextContent(/^Max steps must be a whole number$/);
    expect(steps.value).toBe("2.5");
    await act(async () => {});
    expect(saves(fake)).toHaveLength(0);
    fireEvent.change(steps, { target: { value: "3" } });
    await waitFor(() => expect(saves(fake).at(-1)!.maxStepsPerSession).toBe(3));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("opens the logs and shows the log path", async () => {
    const { fake } = mountPanel({ logPath: "/home/u/.local/share/quillARK/logs/quillark.log" });
    await openTab(fake, "General");
    expect(screen.getByTestId("log-path")).toHaveTextContent("/home/u/.local/share/quillARK/logs/quillark.log");
    fireEvent.click(button("Open logs"));
    await waitFor(() => expect(fake.callsOf("open_logs")).toHaveLength(1));
  });
});

describe("updates", () => {
  const state = () => screen.queryByTestId("update-state")?.textContent ?? "";

  it("checks, offers the version with its notes, installs, and then says it starts next time", async () => {
    const { fake } = mountPanel({ update: { available: true, version: "1.4.0", body: "Faster start" } });
    await openTab(fake, "General");
    fake.hold("check_for_updates");
    fireEvent.click(button("Check for updates"));
    await waitFor(() => expect(button("Check for updates")).toBeDisabled());
    fake.release("check_for_updates");
    await waitFor(() => expect(state()).toBe("Update available: v1.4.0 — Faster start"));
    fake.hold("install_update");
    fireEvent.click(button("Install v1.4.0"));
    await waitFor(() => expect(fake.callsOf("install_update")).toHaveLength(1));
    expect(state()).toBe("Downloading and installing…");
    expect(button("Check for updates")).toBeDisabled();
    fake.release("install_update");
    await waitFor(() => expect(state()).toBe("v1.4.0 is installed and starts the next time quillARK starts."));
    expect(button("Check for updates")).toBeDisabled();
    expect(screen.queryByRole("button", { name: "Install v1.4.0" })).toBeNull();
  });

  it.each([
    { update: { available: false }, text: "Up to date" },
    { update: { available: true }, text: "Up to date" },
    { update: { available: true, version: "2.0.0", body: null }, text: "Update available: v2.0.0" },
    { update: { error: "Update feed unreachable: 503" }, text: "Update feed unreachable: 503" },
    { update: { error: "" }, text: "Update check failed" },
  ])("a reply of $update shows '$text'", async ({ update, text }) => {
    const { fake } = mountPanel({ update });
    await openTab(fake, "General");
    fireEvent.click(button("Check for updates"));
    await waitFor(() => expect(state()).toBe(text));
    expect(button("Check for updates")).toBeEnabled();
  });

  it.each([
    { installError: "Signature check failed", text: "Signature check failed" },
    { installError: "", text: "Install failed" },
  ])("a failed install shows '$text' and allows a new check", async ({ installError, text }) => {
    const { fake } = mountPanel({ update: { available: true, version: "1.4.0" }, installError });
    await openTab(fake, "General");
    fireEvent.click(button("Check for updates"));
    fireEvent.click(await screen.findByRole("button", { name: "Install v1.4.0" }));
    await waitFor(() => expect(state()).toBe(text));
    expect(button("Check for updates")).toBeEnabled();
    expect(screen.queryByRole("button", { name: "Install v1.4.0" })).toBeNull();
  });
});
