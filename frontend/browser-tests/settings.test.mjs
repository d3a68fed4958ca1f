// The settings panel in headless Chromium against the built page and the fake bridge.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { calls, openPage, shot, usePageInBrowser } from "./harness.mjs";

const env = usePageInBrowser();

const LONG_TOOL = "mcp_filesystem_server_write_file_with_a_really_long_descriptive_name_for_testing";
const LONG_PATH = "/home/someone/Documents/Projects/very/deeply/nested/folder/structure/that/goes/on/and/on/final-folder";
const SETTINGS = {
  provider: "openai",
  model: "gpt-4o-mini",
  ollamaBaseUrl: "http://localhost:11434",
  security: { globalDefault: "ask", toolOverrides: { write_file: "deny", [LONG_TOOL]: "auto" }, allowedPaths: [LONG_PATH, "/srv/data"] },
  maxStepsPerSession: 8,
  maxCostUsdPerSession: 0.5,
};
const SCENARIO = {
  settings: SETTINGS,
  keys: { openai: false, anthropic: false, openrouter: false },
  permissions: { accessibility: true, screenRecording: false, automation: true },
  ollama: { running: true, models: ["llama3.1:8b", "gemma2:2b", "qwen2.5-coder:32b-instruct-q4_K_M"] },
  update: { available: true, version: "1.2.0", body: "Faster start-up" },
  triggers: [
    { id: "trg-1", name: "Morning briefing", kind: "prompt", payload: "Summarise my calendar for today and list anything that needs preparation", intervalSecs: 3600, watchPath: null, enabled: true },
    { id: "trg-2", name: "Inbox watcher", kind: "workflow", payload: "wf-1700000000000", intervalSecs: null, watchPath: LONG_PATH, enabled: false },
  ],
  audit: [
    { timestamp: "2026-12-16 10:00:03", tool: LONG_TOOL, args_summary: JSON.stringify({ path: LONG_PATH, content: "x".repeat(200) }), decision: "deny", server: "fs", ok: false },
    { timestamp: "2026-12-16 10:00:02", tool: "echo", args_summary: '{"message":"hi"}', decision: "auto", server: "everything", ok: true },
  ],
  runs: [
    { id: 2, prompt: "What is on my calendar today and is there anything I should prepare for?", response: "You have two meetings.\nNothing to prepare.", stepsJson: '[{"action":"echo","params":{"message":"hi"}}]', createdAt: "2026-12-16 09:00:00", provider: "ollama", model: "llama3.1" },
    { id: 1, prompt: "echo hello", response: "hello", stepsJson: "[]", createdAt: "2026-12-15 09:00:00", provider: "openai", model: "gpt-4o-mini" },
  ],
};

const fake = (page, fn, arg) => page.evaluate(fn, arg);
// No key is stored at first; onboarding counts as done so the prompt area shows.
const open = (scenario) => openPage(env.context, env.url, scenario, { storage: { "quillark.onboardingComplete": "true" } });

async function openSettings(page) {
  await page.getByRole("textbox", { name: "Prompt" }).waitFor();
  await page.waitForFunction(() => !document.querySelector("textarea")?.disabled);
  await page.getByRole("button", { name: "Settings Menu" }).click();
  await page.getByRole("menuitem", { name: /^Settings/ }).click();
  await page.getByTestId("settings-panel").waitFor();
}

/** Elements inside the panel wider than their box or poking out of the panel. */
function overflowing(page) {
  return page.evaluate(() => {
    const panel = document.querySelector("[data-testid=settings-panel]");
    const edge = panel.getBoundingClientRect().right + 0.5;
    return [...panel.querySelectorAll("*")]
      .filter((e) => {
        const r = e.getBoundingClientRect();
        if (r.width === 0) return false;
        const clipped = getComputedStyle(e).overflowX !== "visible" || getComputedStyle(e).textOverflow === "ellipsis";
        return r.right > edge || (!clipped && e.scrollWidth > e.clientWidth + 1 && e.clientWidth > 0);
      })
      .map((e) => `${e.tagName}.${e.className}`.slice(0, 80));
  });
}

const tab = (page, name) => page.getByRole("tab", { name }).click();

describe("settings panel in Chromium", () => {
  test("every tab drawn at 520 px, nothing overflowing; screenshots", async () => {
    const { page, problems } = await open(SCENARIO);
    await openSettings(page);
    const box = await page.getByTestId("settings-panel").boundingBox();
    assert.equal(Math.round(box.height), 520);
    await page.getByText("Permission Summary").waitFor();
    await shot(page, "settings-1-permissions");
    assert.deepEqual(await overflowing(page), []);
    for (const [name, ready] of [
      ["General", "API key"],
      ["Security", "Per-tool overrides"],
      ["Triggers", "Morning briefing"],
      ["Audit", "echo"],
      ["History", "echo hello"],
    ]) {
      await tab(page, name);
      await page.getByText(ready, { exact: false }).first().waitFor();
      await shot(page, `settings-${["General", "Security", "Triggers", "Audit", "History"].indexOf(name) + 2}-${name.toLowerCase()}`);
      assert.deepEqual(await overflowing(page), [], name);
    }
    // The window was fitted to the panel: launcher header plus the panel.
    const win = await page.evaluate(() => window.__fake.window);
    assert.ok(win.height >= 520 && win.height < 640, `window height ${win.height}`);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("General: key saved into the keyring, Ollama models, pull, test connection, updates", async () => {
    const { page, problems } = await open(SCENARIO);
    await openSettings(page);
    await tab(page, "General");
    const key = page.getByLabel("OpenAI API Key");
    assert.equal(await key.getAttribute("type"), "password");
    await key.fill("  sk-browser-test  ");
    await page.getByRole("button", { name: "Save", exact: true }).first().click();
    await page.getByText("API key saved.").waitFor();
    await page.getByText("API key configured").waitFor();
    assert.equal(await key.inputValue(), "");
    assert.equal(await page.evaluate(() => document.body.innerHTML.includes("sk-browser-test")), false);
    assert.deepEqual((await calls(page, "set_api_key")).map((c) => c.args), [{ provider: "openai", key: "sk-browser-test" }]);
    await page.getByText("API key saved.").waitFor({ state: "detached", timeout: 4000 });

    await page.getByRole("button", { name: "Test connection" }).click();
    await page.getByText("Connected to openai").waitFor();

    await page.getByRole("button", { name: "Ollama (local)" }).click();
    await page.getByText("Ollama running (3 models)").waitFor();
    const options = await page.getByRole("combobox", { name: "Installed model" }).locator("option").allTextContents();
    assert.deepEqual(options, ["Select installed model…", "llama3.1:8b · tools ✓", "gemma2:2b", "qwen2.5-coder:32b-instruct-q4_K_M · tools ✓"]);
    assert.equal(await page.getByText("Connected to openai").count(), 0);
    await page.getByRole("button", { name: 'Pull model "llama3.1"' }).click();
    await page.getByText("Pulled llama3.1").waitFor();
    await page.getByRole("combobox", { name: "Installed model" }).selectOption("gemma2:2b");
    await page.getByText("tools unknown").waitFor();
    await shot(page, "settings-general-ollama");
    assert.deepEqual(await overflowing(page), []);
    const saved = await page.evaluate(() => window.__fake.scenario.settings);
    assert.equal(saved.provider, "ollama");
    assert.equal(saved.model, "gemma2:2b");

    await page.getByRole("button", { name: "Check for updates" }).click();
    await page.getByText("Update available: v1.2.0 — Faster start-up").waitFor();
    await page.getByRole("button", { name: "Install v1.2.0" }).click();
    await page.getByText("v1.2.0 is installed and starts the next time quillARK starts.").waitFor();
    await shot(page, "settings-general-update");
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("Security refused save: red notice and the policy in force shown again", async () => {
    const { page } = await open(SCENARIO);
    await openSettings(page);
    await tab(page, "Security");
    await fake(page, () => window.__fake.setHandler("save_settings", () => Promise.reject("Failed to save settings: Read-only file system")));
    await page.getByRole("button", { name: "Deny", exact: true }).click();
    await page.getByRole("alert").getByText("Settings not saved: Failed to save settings: Read-only file system").waitFor();
    assert.equal(await page.getByRole("button", { name: "Ask", exact: true }).getAttribute("aria-pressed"), "true");
    await shot(page, "settings-security-refused");
    await page.close();
  });

  test("Triggers: add one, switch it off; History: replay runs the prompt and closes", async () => {
    const { page } = await open({ ...SCENARIO, answers: { "echo hello": "hello again" } });
    await openSettings(page);
    await tab(page, "Triggers");
    await page.getByRole("textbox", { name: "Name" }).fill("Every minute");
    await page.getByRole("textbox", { name: "Payload" }).fill("say hi");
    await page.getByRole("spinbutton", { name: "Interval" }).fill("60");
    await page.getByRole("button", { name: "Add trigger" }).click();
    await page.getByText("Every minute").waitFor();
    const sent = (await calls(page, "create_trigger"))[0].args.trigger;
    assert.match(sent.id, /^trg-\d{13}$/);
    assert.equal(sent.intervalSecs, 60);
    await page.getByRole("button", { name: "Disable Every minute" }).click();
    await page.getByRole("button", { name: "Enable Every minute" }).waitFor();

    await tab(page, "History");
    await page.getByRole("button", { name: /echo hello/ }).click();
    await page.getByRole("button", { name: "Replay" }).click();
    await page.getByTestId("settings-panel").waitFor({ state: "detached" });
    await page.getByText("hello again").waitFor();
    assert.deepEqual((await calls(page, "send_prompt")).filter((c) => c.args.prompt === "echo hello").length, 1);
    await page.close();
  });

  test("Escape closes the panel before the command menu", async () => {
    const { page } = await open(SCENARIO);
    await openSettings(page);
    await page.getByRole("button", { name: "Settings Menu" }).click();
    await page.keyboard.press("Escape");
    await page.getByTestId("settings-panel").waitFor({ state: "detached" });
    await page.getByRole("menu").waitFor();
    await page.close();
  });
});
