// axe-core over every view of the built page: no serious or critical rule may fail.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { openPage, ready, usePageInBrowser } from "./harness.mjs";

const env = usePageInBrowser();
const AXE = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

const SETTINGS = {
  provider: "ollama",
  model: "llama3.1",
  ollamaBaseUrl: "http://localhost:11434",
  security: { globalDefault: "ask", toolOverrides: { write_file: "deny" }, allowedPaths: ["/srv/data"] },
  maxStepsPerSession: 8,
  maxCostUsdPerSession: 0.5,
};
const BASE = {
  settings: SETTINGS,
  ollama: { running: true, models: ["llama3.1", "gemma2:2b"] },
  runs: [{ id: 1, prompt: "echo hello", response: "hello", stepsJson: "[]", createdAt: "2026-12-16 09:00:00", provider: "ollama", model: "llama3.1" }],
};

/** Serious and critical findings on the page as shown, one line each. */
async function findings(page) {
  await page.evaluate(`if (!window.axe) { ${AXE}\n }`);
  const violations = await page.evaluate(async () => {
    // The label-in-name rule is still marked experimental; a voice-control user relies on it.
    const r = await window.axe.run(document, { rules: { "label-content-name-mismatch": { enabled: true } } });
    return r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(" ")) }));
  });
  return violations.filter((v) => v.impact === "serious" || v.impact === "critical").map((v) => `${v.id} (${v.impact}): ${v.nodes.join(", ")}`);
}

async function clean(page, view) {
  assert.deepEqual(await findings(page), [], view);
}

describe("accessibility in Chromium", () => {
  test("the launcher, its command menu, each settings tab", async () => {
    const { page } = await openPage(env.context, env.url, BASE, { storage: { "quillark.onboardingComplete": "true" } });
    await ready(page);
    await page.getByRole("button", { name: /App health status/ }).getByText("Ready").waitFor();
    await clean(page, "launcher");
    await page.getByRole("button", { name: /App health status/ }).click();
    await page.getByTestId("readiness-dropdown").waitFor();
    await clean(page, "readiness drop-down");
    await page.keyboard.press("Escape");

    await page.getByRole("button", { name: "Settings Menu" }).click();
    await page.getByRole("menu").waitFor();
    await clean(page, "command menu");
    await page.getByRole("menuitem", { name: /^Settings/ }).click();
    await page.getByTestId("settings-panel").waitFor();
    for (const tab of ["Permissions", "General", "Security", "Triggers", "Audit", "History"]) {
      await page.getByRole("tab", { name: tab }).click();
      await page.getByRole("tabpanel", { name: tab }).waitFor();
      await page.waitForTimeout(100);
      await clean(page, `settings: ${tab}`);
    }
    await page.close();
  });

  test("the wizard's steps", async () => {
    const { page } = await openPage(env.context, env.url, { ...BASE, settings: { ...SETTINGS, provider: "openai", model: "gpt-4o-mini" }, configured: false, keys: { openai: false, anthropic: false, openrouter: false } });
    await page.getByTestId("onboarding").waitFor();
    await clean(page, "wizard: welcome");
    await page.getByRole("button", { name: "Continue", exact: true }).click();
    await page.getByText("Choose a provider").waitFor();
    await clean(page, "wizard: provider (cloud)");
    await page.getByRole("button", { name: "Ollama (local)" }).click();
    await page.getByText(/Ollama running/).waitFor();
    await clean(page, "wizard: provider (Ollama)");
    await page.close();
  });
});
