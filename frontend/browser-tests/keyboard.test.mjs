// The page without a mouse, in headless Chromium: real key presses and real Tab order.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { calls, field, openPage, ready, usePageInBrowser } from "./harness.mjs";

const env = usePageInBrowser();
const SCENARIO = {
  settings: {
    provider: "openai",
    model: "gpt-4o-mini",
    ollamaBaseUrl: "http://localhost:11434",
    security: { globalDefault: "ask", toolOverrides: {}, allowedPaths: [] },
    maxStepsPerSession: 8,
    maxCostUsdPerSession: 0.5,
  },
  keys: { openai: true, anthropic: false, openrouter: false },
};
const open = () => openPage(env.context, env.url, SCENARIO, { storage: { "quillark.onboardingComplete": "true" } });
const focused = (page) => page.evaluate(() => document.activeElement?.textContent?.trim() || document.activeElement?.getAttribute("aria-label") || "");

describe("keyboard in Chromium", () => {
  test("the command menu takes the arrow keys, wraps at its ends, and Enter chooses", async () => {
    const { page } = await open();
    await ready(page);
    await page.keyboard.press("Control+,");
    await page.getByRole("menu").waitFor();
    assert.match(await focused(page), /^Test Commands/);
    const walk = [
      ["ArrowDown", /^Smart Workflows/],
      ["ArrowDown", /^Settings/],
      ["ArrowDown", /^Quit quillARK/],
      ["ArrowDown", /^Test Commands/],
      ["ArrowUp", /^Quit quillARK/],
      ["Home", /^Test Commands/],
      ["End", /^Quit quillARK/],
      ["ArrowUp", /^Settings/],
    ];
    for (const [key, want] of walk) {
      await page.keyboard.press(key);
      assert.match(await focused(page), want, key);
    }
    await page.keyboard.press("Enter");
    await page.getByTestId("settings-panel").waitFor();
    await page.close();
  });

  test("Enter saves the API key and adds an override and a path", async () => {
    const { page } = await open();
    await ready(page);
    await page.keyboard.press("Control+,");
    await page.getByRole("menuitem", { name: /^Settings/ }).click();
    await page.getByRole("tab", { name: "General" }).click();
    await page.getByLabel("OpenAI API Key").fill(" sk-typed ");
    await page.getByLabel("OpenAI API Key").press("Enter");
    await page.getByText("API key saved.").waitFor();
    assert.deepEqual((await calls(page, "set_api_key")).map((c) => c.args), [{ provider: "openai", key: "sk-typed" }]);

    await page.getByRole("tab", { name: "Security" }).click();
    await page.getByRole("textbox", { name: "Tool name" }).fill("write_file");
    await page.getByRole("textbox", { name: "Tool name" }).press("Enter");
    await page.getByRole("textbox", { name: "Path to allow" }).fill("/srv/data");
    await page.getByRole("textbox", { name: "Path to allow" }).press("Enter");
    await page.waitForFunction(() => window.__fake.callsOf("save_settings").length === 2);
    const last = (await calls(page, "save_settings")).at(-1).args.settings.security;
    assert.deepEqual(last.toolOverrides, { write_file: "ask" });
    assert.deepEqual(last.allowedPaths, ["/srv/data"]);
    assert.equal(await page.getByRole("textbox", { name: "Tool name" }).inputValue(), "");
    assert.equal(await page.getByRole("textbox", { name: "Path to allow" }).inputValue(), "");
    await page.close();
  });

  test("while an approval waits, the first Tab reaches Approve and the next Reject", async () => {
    const { page } = await open();
    await ready(page);
    await page.evaluate(() => window.__fake.hold("send_prompt"));
    await field(page).fill("write a file");
    await field(page).press("Enter");
    await page.getByText("Processing...").waitFor();
    await page.evaluate(() =>
      window.__fake.emit("approval-request", { id: "appr-1", tool: "write_file", args: { path: "/tmp/a" }, risk: "high" }),
    );
    await page.getByText("Approval required").waitFor();
    await page.keyboard.press("Tab");
    assert.equal(await focused(page), "Approve");
    await page.keyboard.press("Tab");
    assert.equal(await focused(page), "Reject");
    await page.keyboard.press("Shift+Tab");
    // A key before the card has armed its buttons does nothing.
    await page.keyboard.press("Enter");
    assert.equal(await page.getByRole("button", { name: "Approve" }).getAttribute("aria-disabled"), "true");
    await page.waitForSelector('[role=alertdialog] button[aria-disabled="false"]');
    assert.deepEqual(await calls(page, "respond_approval"), []);
    await page.keyboard.press("Enter");
    await page.getByText("Approval required").waitFor({ state: "detached" });
    assert.deepEqual((await calls(page, "respond_approval")).map((c) => c.args), [{ requestId: "appr-1", approved: true }]);
    await page.close();
  });
});
