// The workflows view, the command library and the quick actions in Chromium
// against the built page and the fake bridge.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { calls, field, openPage, ready, shot, usePageInBrowser } from "./harness.mjs";

const env = usePageInBrowser();

describe("prompt aids in Chromium", () => {
  test("workflows: samples, wide window, a running card, a failed card, the link", async () => {
    const { page, problems } = await openPage(env.context, env.url, { workflowsUrl: "https://workflows.example.com/" });
    await ready(page);
    await page.evaluate(() => window.__fake.emit("open-workflows", null));
    await page.getByText("Quick Workflows").waitFor();
    await page.waitForFunction(() => window.__fake.window.width === 800);
    // Centred on the 1920 x 1080 monitor.
    assert.deepEqual(await page.evaluate(() => window.__fake.window), { width: 800, height: 600, x: 560, y: 240 });
    await page.getByRole("link", { name: "Manage workflows online" }).waitFor();
    await shot(page, "20-workflows");

    await page.evaluate(() => {
      window.__fake.hold("execute_workflow");
      window.__fake.setHandler("load_workflows", () => []);
    });
    await page.getByRole("button", { name: /^Focus Mode/ }).click();
    await page.getByRole("progressbar", { name: "Running" }).waitFor();
    await shot(page, "21-workflow-running");
    await page.evaluate(() => window.__fake.release("execute_workflow", { error: "Step 1 failed: Tool focus_mode not found" }));
    await page.getByText("Step 1 failed: Tool focus_mode not found").waitFor();
    await shot(page, "22-workflow-failed");
    assert.equal((await calls(page, "execute_workflow")).length, 1);
    // The failure goes to the console as well (the only problem the page reports).
    assert.deepEqual(problems.filter((p) => !p.startsWith("Failed to execute workflow:")), []);

    await page.keyboard.press("Escape");
    await page.getByText("Quick Workflows").waitFor({ state: "detached" });
    await page.waitForFunction(() => window.__fake.window.width === 600);
    await page.close();
  });

  test("command library: grouped view, search, keys; quick actions", async () => {
    const { page, problems } = await openPage(env.context, env.url, {});
    await ready(page);
    await page.getByRole("group", { name: "Quick actions" }).waitFor();
    await page.waitForTimeout(400);
    await shot(page, "23-quick-actions");

    await page.keyboard.press("Control+k");
    const search = page.getByPlaceholder("Search commands... (↑↓ to navigate, Enter to use)");
    await search.waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "Search commands");
    await page.getByText("1 of 103").waitFor();
    await page.waitForTimeout(400);
    await shot(page, "24-library");

    await search.fill("spotify");
    await page.getByText("(2 commands)").waitFor();
    await page.keyboard.press("ArrowDown");
    await page.getByText("2 of 2").waitFor();
    await shot(page, "25-library-search");
    await search.fill("zzz");
    await page.getByText('No commands found for "zzz"').waitFor();
    await search.fill("");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await page.getByTestId("command-library").waitFor({ state: "detached" });
    assert.equal(await field(page).inputValue(), "read my recent messages");
    assert.equal((await calls(page, "send_prompt")).filter((c) => !c.args.prompt.startsWith("Use ")).length, 0);

    await field(page).fill("");
    await page.getByRole("button", { name: "Note" }).click();
    assert.equal(await field(page).inputValue(), "remember ");
    assert.deepEqual(problems, []);
    await page.close();
  });
});
