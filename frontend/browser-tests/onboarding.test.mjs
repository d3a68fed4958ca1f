// The first-run wizard in headless Chromium against the built page and the fake bridge.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { calls, openPage, shot, usePageInBrowser } from "./harness.mjs";

const env = usePageInBrowser();

const NO_KEYS = { openai: false, anthropic: false, openrouter: false };
const NONE_GRANTED = { accessibility: false, screenRecording: false, automation: true };
const wizard = (page) => page.getByTestId("onboarding");
const step = (page) => wizard(page).getAttribute("data-step");
const button = (page, name) => page.getByRole("button", { name, exact: true });

describe("onboarding wizard in Chromium", () => {
  test("first start: every step, validation, a failed and a passing test, Get started; a second start stays closed", async () => {
    const { page, problems } = await openPage(env.context, env.url, {
      configured: false,
      keys: NO_KEYS,
      permissions: NONE_GRANTED,
      ollama: { running: true, models: ["llama3.1:8b", "qwen2.5:7b", "gemma2:2b"] },
      settings: {
        provider: "openai",
        model: "gpt-4o-mini",
        ollamaBaseUrl: "http://localhost:11434",
        security: { globalDefault: "deny", toolOverrides: { write_file: "ask" }, allowedPaths: ["/srv"] },
        maxStepsPerSession: 4,
        maxCostUsdPerSession: 0.25,
      },
    });
    await wizard(page).waitFor();
    assert.equal(await step(page), "welcome");
    await page.getByText("quillARK is an AI-powered launcher for Linux.", { exact: false }).waitFor();
    await shot(page, "20-onboarding-welcome");

    await button(page, "Continue").click();
    await page.getByText("Choose a provider").waitFor();
    await button(page, "Test & continue").click();
    await page.getByRole("alert").getByText("Paste your OpenAI API key to continue.").waitFor();
    await shot(page, "21-onboarding-openai-missing-key");

    await page.evaluate(() => window.__fake.setHandler("test_provider_connection", () => Promise.reject("Network error: Connection refused")));
    await page.locator("#onboarding-key").fill("sk-test-123");
    await button(page, "Test & continue").click();
    await page.getByRole("alert").getByText("Network error: Connection refused").waitFor();
    await page.getByText("API key already configured").waitFor();
    assert.equal(await page.locator("#onboarding-key").inputValue(), "");
    assert.equal(await step(page), "provider");
    await shot(page, "22-onboarding-test-failed");

    await button(page, "Ollama (local)").click();
    await page.getByText("Ollama running (3 models)").waitFor();
    const select = page.getByRole("combobox", { name: "Installed model" });
    assert.deepEqual(await select.locator("option").allTextContents(), [
      "Select installed model…",
      "llama3.1:8b · tools ✓",
      "qwen2.5:7b · tools ✓",
      "gemma2:2b",
    ]);
    await select.selectOption("gemma2:2b");
    await page.getByText("tools unknown — may not support tool calling").waitFor();
    await select.selectOption("llama3.1:8b");
    await shot(page, "23-onboarding-ollama");

    await page.evaluate(() => window.__fake.setHandler("test_provider_connection", () => "Ollama reachable"));
    await button(page, "Test & continue").click();
    await page.getByText("Grant permissions").waitFor();
    assert.equal(await page.getByText("Needed", { exact: true }).count(), 2);
    await shot(page, "24-onboarding-permissions");
    const saved = (await calls(page, "save_settings")).at(-1).args.settings;
    assert.deepEqual(saved, {
      provider: "ollama",
      model: "llama3.1:8b",
      ollamaBaseUrl: "http://localhost:11434",
      security: { globalDefault: "deny", toolOverrides: { write_file: "ask" }, allowedPaths: ["/srv"] },
      maxStepsPerSession: 4,
      maxCostUsdPerSession: 0.25,
    });

    // Granted elsewhere; the poll picks it up without a focus change.
    await page.evaluate(() => (window.__fake.scenario.permissions = { accessibility: true, screenRecording: false, automation: true }));
    await page.getByTestId("permission-accessibility").getByText("Granted").waitFor({ timeout: 2600 });
    await shot(page, "25-onboarding-permission-granted");

    await button(page, "Continue").click();
    await page.getByText("You’re all set").waitFor();
    await shot(page, "26-onboarding-ready");
    await button(page, "Get started").click();
    await page.getByRole("textbox", { name: "Prompt" }).waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem("quillark.onboardingComplete")), "true");
    assert.equal(await wizard(page).count(), 0);
    await shot(page, "27-onboarding-done");

    // A second start with the same storage does not open it by itself.
    await page.reload();
    await page.getByRole("textbox", { name: "Prompt" }).waitFor();
    await page.waitForTimeout(500);
    assert.equal(await wizard(page).count(), 0);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("Ollama not running: free model field, the install hint, and the blank-model text", async () => {
    const { page, problems } = await openPage(env.context, env.url, {
      configured: false,
      ollama: { running: false, models: [] },
      settings: { provider: "ollama", model: "", ollamaBaseUrl: "http://127.0.0.1:11999" },
    });
    await wizard(page).waitFor();
    await button(page, "Continue").click();
    await page.getByText("Ollama not detected at http://127.0.0.1:11999.", { exact: false }).waitFor();
    await button(page, "Test & continue").click();
    await page.getByRole("alert").getByText("Select an installed Ollama model to continue.").waitFor();
    assert.equal(await page.getByRole("textbox", { name: "Model" }).getAttribute("placeholder"), "llama3.1");
    await shot(page, "28-onboarding-ollama-missing");
    assert.deepEqual(problems, []);
    await page.close();
  });
});
