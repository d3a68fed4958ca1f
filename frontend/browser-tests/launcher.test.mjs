// The launcher's main user flows in headless Chromium against the built page and the fake bridge.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { calls, field, openPage, ready, shot, usePageInBrowser } from "./harness.mjs";

const APPS = ["Safari", "Notes", "Music", "Terminal"];
// A 1x1 orange PNG, standing in for an application icon.
const ICON =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";
const BASE = { apps: APPS, running: ["Music"], icons: { Safari: ICON } };

const env = usePageInBrowser();

const fake = (page, fn, arg) => page.evaluate(fn, arg);

describe("launcher in Chromium", () => {
  test("start-up screen, then the prompt area with a ready pill; no highlighter loaded", async () => {
    const { page, requests, problems } = await openPage(env.context, env.url, BASE, { hold: ["start_mcp_server"] });
    await page.getByText("Starting MCP servers...").waitFor();
    await page.getByText("Initializing automation tools...").waitFor({ timeout: 3000 });
    await page.getByRole("button", { name: "App health status" }).getByText("Issues").waitFor();
    await shot(page, "01-startup");
    await fake(page, () => window.__fake.release("start_mcp_server"));
    await ready(page);
    await page.getByRole("button", { name: "App health status" }).getByText("Ready").waitFor();
    await page.waitForTimeout(400);
    await shot(page, "02-ready");
    const own = new URL(env.url).origin;
    assert.deepEqual(requests.filter((r) => !r.startsWith(own) && !r.startsWith("data:")), []);
    assert.equal(requests.some((r) => r.includes("CodeBlock")), false, "highlighter chunk loaded early");
    assert.deepEqual(problems, []);
    const c = await calls(page);
    for (const cmd of ["start_mcp_server", "get_notes", "health_check", "has_api_key_cmd"]) {
      assert.equal(c.filter((x) => x.cmd === cmd).length, 1, cmd);
    }
    assert.equal(c.filter((x) => x.cmd === "get_settings").length, 2, "provider check and estimate");
    assert.deepEqual(c.find((x) => x.cmd === "window.setPosition").args, { x: 660, y: 216 });
    await page.close();
  });

  test("prompt, steps, approval, Markdown answer with code, save as workflow", async () => {
    const answer = [
      "## Files",
      "Found **2** files:",
      "- `a.txt`",
      "- `b.txt`",
      "",
      "```python",
      "print('hello')",
      "```",
      "",
      "See [docs](https://example.com).",
    ].join("\n");
    const { page, requests, problems } = await openPage(env.context, env.url, {
      ...BASE,
      answers: { "list my files": answer },
      recordedSteps: [{ action: "list_directory", params: { path: "/home" } }],
    });
    await ready(page);
    await fake(page, () => window.__fake.hold("send_prompt"));
    await field(page).fill("list my files");
    await page.getByText("Ctrl ↵").waitFor();
    await page.getByRole("button", { name: "Run" }).click();
    await page.getByText("Processing...").waitFor();
    await fake(page, () => {
      window.__fake.emit("agent-step", { step: 1, kind: "tool_call", tool: "list_directory", summary: "{}" });
      window.__fake.emit("approval-request", {
        id: "appr-1",
        tool: "list_directory",
        args: { path: "/home", options: { hidden: false } },
        risk: "medium",
      });
    });
    await page.getByText("Approval required").waitFor();
    await page.getByText("1. Calling list_directory").waitFor();
    await page.getByText("medium risk").waitFor();
    await page.getByRole("button", { name: "Running…" }).waitFor();
    await page.waitForTimeout(400);
    await shot(page, "03-approval");
    await page.getByRole("button", { name: "Approve" }).click();
    await page.getByText("Approval required").waitFor({ state: "detached" });
    const decided = await calls(page, "respond_approval");
    assert.deepEqual(decided[0].args, { requestId: "appr-1", approved: true });
    await fake(page, () => {
      window.__fake.emit("agent-step", { step: 1, kind: "tool_result", tool: "list_directory", summary: "ok" });
      window.__fake.release("send_prompt");
    });
    await page.getByText("Found").waitFor();
    await page.getByTestId("code-block").waitFor();
    assert.equal(requests.some((r) => /CodeBlock-[\w-]+\.js$/.test(r)), true, "highlighter chunk fetched on first code block");
    const link = page.getByRole("link", { name: "docs" });
    assert.equal(await link.getAttribute("target"), "_blank");
    assert.equal(await link.getAttribute("rel"), "noopener noreferrer");
    await page.getByRole("button", { name: "Save as workflow" }).waitFor();
    await page.waitForTimeout(400);
    await shot(page, "04-answer");
    await page.getByRole("button", { name: "Save as workflow" }).click();
    await page.getByPlaceholder("Workflow name").fill("  Morning files ");
    await page.getByPlaceholder("Workflow name").press("Enter");
    await page.getByText("Saved as workflow").waitFor();
    const saved = await calls(page, "save_workflow");
    assert.equal(saved[0].args.workflow.name, "Morning files");
    assert.match(saved[0].args.workflow.id, /^wf-\d+$/);
    await page.keyboard.press("Escape");
    await page.getByTestId("response").waitFor({ state: "detached" });
    assert.deepEqual(problems, []);
    await page.close();
  });

  test("error card: provider error offers settings, tool error offers Retry", async () => {
    const { page } = await openPage(env.context, env.url, {
      ...BASE,
      answers: {
        "zz key": { error: "No OpenAI API key configured. Add one in Settings → Provider." },
        "zz tool": { error: "Tool write_file failed: permission denied" },
      },
    });
    await ready(page);
    await field(page).fill("zz key");
    await page.getByRole("button", { name: "Run" }).click();
    await page.getByText("Couldn't reach the AI provider. Check your API key in Settings.").waitFor();
    await page.getByRole("button", { name: "Open Settings" }).waitFor();
    await page.getByRole("button", { name: "Dismiss" }).click();
    await field(page).fill("zz tool");
    await page.getByRole("button", { name: "Run" }).click();
    await page.getByText("A tool failed: Tool write_file failed: permission denied").waitFor();
    await page.waitForTimeout(400);
    await shot(page, "05-error");
    await page.getByRole("button", { name: "Retry" }).click();
    await page.waitForFunction(() => window.__fake.callsOf("send_prompt").length === 6);
    await page.close();
  });

  test("quick notes and an application suggestion with its icon", async () => {
    const { page } = await openPage(env.context, env.url, BASE);
    await ready(page);
    await field(page).fill("remember buy milk");
    await page.getByRole("button", { name: "Run" }).click();
    await page.getByText('Remembered: "buy milk"').waitFor();
    await page.getByText("You now have 1 quick note.").waitFor();
    await field(page).fill("recall");
    await page.getByRole("button", { name: "Run" }).click();
    await page.getByText("Your Quick Notes (1):").waitFor();
    await field(page).fill("open saf");
    const option = page.getByRole("option").first();
    await option.waitFor();
    assert.match(await option.innerText(), /Safari/);
    assert.equal(await option.locator("img").getAttribute("src"), ICON);
    await page.waitForTimeout(400);
    await shot(page, "06-suggestions");
    await field(page).press("Enter");
    await page.getByText("✅ Opened Safari").waitFor();
    await field(page).fill("quit mus");
    await page.getByRole("option").getByText("Running").waitFor();
    await page.close();
  });

  test("readiness dropdown and command menu with Quit", async () => {
    const { page } = await openPage(env.context, env.url, {
      ...BASE,
      health: {
        provider: { ok: true, message: "OpenAI reachable" },
        mcp: { serversTotal: 2, serversStarted: 0, tools: 0 },
        permissions: { accessibility: true, screenRecording: false },
      },
    });
    await ready(page);
    await page.getByRole("button", { name: "App health status" }).getByText("Issues").click();
    await page.getByText("0/2 started · 0 tools").waitFor();
    await page.getByText("Accessibility on · Screen off").waitFor();
    await page.waitForTimeout(500);
    await shot(page, "07-readiness");
    await page.getByRole("button", { name: "App health status" }).click();
    await page.keyboard.press("Control+,");
    await page.getByText("Browse example commands to try").waitFor();
    await page.waitForTimeout(400);
    await shot(page, "08-menu");
    await page.getByText("Quit quillARK").click();
    await page.waitForFunction(() => window.__fake.callsOf("app.quit").length === 1);
    await page.close();
  });

  test("no provider: the notice, and local commands still answer", async () => {
    const { page } = await openPage(env.context, env.url, { ...BASE, configured: false }, {
      storage: { "quillark.onboardingComplete": "true" },
    });
    await ready(page);
    await page.getByText("No AI provider configured yet").waitFor();
    await page.getByText("Connect OpenAI or Ollama to start automating with natural language.").waitFor();
    await page.waitForTimeout(400);
    await shot(page, "09-no-provider");
    await field(page).fill("remember tea");
    await page.getByRole("button", { name: "Run" }).click();
    await page.getByText('Remembered: "tea"').waitFor();
    await page.close();
  });

  test("a long answer caps the window at 60 % of the screen and scrolls inside", async () => {
    const long = Array.from({ length: 60 }, (_, i) => `Line ${i + 1} of a long answer`).join("\n\n");
    const { page } = await openPage(env.context, env.url, {
      ...BASE,
      answers: { "zz long": long },
      monitors: [{ name: "small", size: { width: 1600, height: 700 }, position: { x: 0, y: 0 }, scaleFactor: 1 }],
    });
    await ready(page);
    await field(page).fill("zz");
    await field(page).press("Shift+Enter");
    await field(page).pressSequentially("long");
    assert.equal(await field(page).inputValue(), "zz\nlong");
    assert.ok((await field(page).evaluate((el) => el.offsetHeight)) > 28, "field grows with its lines");
    await field(page).fill("zz long");
    await page.getByRole("button", { name: "Run" }).click();
    await page.getByText("Line 60 of a long answer").waitFor({ state: "attached" });
    await page.waitForFunction(() => window.__fake.window.height === 420, null, { timeout: 3000 });
    const limit = await page.getByTestId("content").evaluate((el) => el.style.maxHeight);
    assert.equal(limit, "410px");
    await shot(page, "10-long-answer");
    await page.close();
  });

  test("keys, shell events and hiding", async () => {
    const { page } = await openPage(env.context, env.url, {
      ...BASE,
      answers: { "zz mail": "You have 2 unread emails. Do you want to read the email content?" },
    });
    await ready(page);
    await field(page).fill("zz mail");
    await page.getByRole("button", { name: "Run" }).click();
    await page.getByRole("option", { name: /Yes/ }).waitFor();
    await page.waitForTimeout(300);
    await shot(page, "11-mail-follow-up");
    await field(page).press("Enter");
    assert.equal(await field(page).inputValue(), "read email");
    await field(page).press("Escape");
    await page.getByTestId("response").waitFor({ state: "detached" });

    await fake(page, () => window.__fake.emit("approval-request", { id: "appr-9", tool: "shell", args: {}, risk: "high" }));
    await page.getByText("high risk").waitFor();
    await fake(page, () => window.__fake.emit("new-session", null));
    await page.getByText("Approval required").waitFor({ state: "detached" });
    assert.equal(await field(page).inputValue(), "");

    await page.keyboard.press("Control+k");
    await field(page).waitFor({ state: "detached" });
    await page.keyboard.press("Escape");
    await field(page).waitFor();

    await page.getByRole("button", { name: "Hide Window" }).click();
    await fake(page, () => window.__fake.focus(false));
    await page.waitForFunction(() => window.__fake.callsOf("hide_window").length === 2);
    await page.close();
  });
  test("a long answer scrolls in one place; the header and the prompt stay in view", async () => {
    const code = ["```python", ...Array.from({ length: 14 }, (_, i) => `total += ${i}  # step ${i}: keep a running sum`), "```"];
    const table = ["| file | size | changed |", "|---|---:|---|", ...Array.from({ length: 12 }, (_, i) => `| report-${i}.pdf | ${i * 17} kB | 2026-12-${10 + i} |`)];
    const prose = Array.from({ length: 25 }, (_, i) => `Line ${i + 1} of the answer, long enough to read as a paragraph.`);
    const answer = ["## Summary", ...code, "", ...table, "", ...prose.flatMap((l) => [l, ""])].join("\n");
    assert.ok(answer.split("\n").length >= 60);
    // An 800 px screen: the window may be 480 px high at most.
    const { page, problems } = await openPage(env.context, env.url, {
      ...BASE,
      monitors: [{ name: "small", size: { width: 1280, height: 800 }, position: { x: 0, y: 0 }, scaleFactor: 1 }],
      answers: { "long one": answer },
    });
    await ready(page);
    await field(page).fill("long one");
    await page.getByRole("button", { name: "Run" }).click();
    await page.getByTestId("code-block").waitFor();
    await page.waitForFunction(() => window.__fake.window.height === 480);
    await page.waitForTimeout(400);
    await shot(page, "05-long-answer");
    const layout = await page.evaluate(() => {
      const scrolling = [...document.querySelectorAll("*")].filter((e) => {
        const o = getComputedStyle(e).overflowY;
        return (o === "auto" || o === "scroll") && e.scrollHeight > e.clientHeight + 1;
      });
      const box = (e) => {
        const r = e.getBoundingClientRect();
        return { top: r.top, bottom: r.bottom };
      };
      return {
        scrolling: scrolling.map((e) => e.dataset.testid ?? e.tagName),
        page: document.scrollingElement.scrollHeight > innerHeight,
        height: innerHeight,
        header: box(document.querySelector("[data-testid=content]").firstElementChild),
        prompt: box(document.querySelector("textarea[aria-label=Prompt]")),
        run: box([...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Run")),
        table: getComputedStyle(document.querySelector("[data-testid=response] td")).borderTopStyle,
      };
    });
    assert.deepEqual(layout.scrolling, ["response-scroll"], "one scroll area, the answer's");
    assert.equal(layout.page, false);
    for (const part of ["header", "prompt", "run"]) {
      assert.ok(layout[part].top >= 0 && layout[part].bottom <= layout.height, `${part} in view: ${JSON.stringify(layout[part])}`);
    }
    assert.equal(layout.table, "solid");
    await page.locator("[data-testid=response] table").evaluate((t) => t.scrollIntoView({ block: "start" }));
    await page.screenshot({ path: new URL("./out/06-long-answer-table.png", import.meta.url).pathname });
    // The answer scrolls to its end; the header and the prompt do not move.
    await page.getByTestId("response-scroll").evaluate((e) => e.scrollTo(0, e.scrollHeight));
    await page.getByText("Line 25 of the answer").waitFor();
    const after = await page.evaluate(() => document.querySelector("textarea[aria-label=Prompt]").getBoundingClientRect().top);
    assert.equal(after, layout.prompt.top);
    await page.screenshot({ path: new URL("./out/07-long-answer-end.png", import.meta.url).pathname });
    assert.deepEqual(problems, []);
    await page.close();
  });
});
