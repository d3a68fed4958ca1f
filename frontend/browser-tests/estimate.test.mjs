// The prompt's cost estimate in Chromium: the tokenizer chunk is fetched once,
// only after typing pauses, by the counting worker and never by the page's own
// thread, and the pill then shows the exact count.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { openPage, shot, usePageInBrowser } from "./harness.mjs";

const env = usePageInBrowser();

const TOKENIZER = /\/assets\/o200k-[^/]*\.js$/;
const tokenizerRequests = (requests) => requests.filter((r) => TOKENIZER.test(r));
// What one global (the page, or a worker) has fetched, by its own timeline.
const fetchedBy = (global) => global.evaluate(() => performance.getEntriesByType("resource").map((e) => e.name));

describe("estimate in Chromium", () => {
  test("no tokenizer at load; one fetch after typing; exact count and price shown", async () => {
    const { page, requests, problems } = await openPage(env.context, env.url, { model: "gpt-4o" });
    const field = page.getByRole("textbox", { name: "Prompt" });
    await field.waitFor();
    await page.waitForFunction(() => !document.querySelector("textarea")?.disabled);
    await page.waitForTimeout(500);
    assert.deepEqual(tokenizerRequests(requests), [], "tokenizer fetched at page load");

    const started = page.waitForEvent("worker");
    await field.pressSequentially("hello world", { delay: 20 });
    const pill = page.getByTestId("estimate");
    // "hello world" is 2 tokens in o200k_base; the rough count would say 3.
    await pill.getByText("~2 tokens").waitFor({ timeout: 10000 });
    const worker = await started;
    assert.match(worker.url(), /\/assets\/countWorker-[^/]*\.js$/);
    assert.deepEqual(tokenizerRequests(await fetchedBy(page)), [], "the page's own thread fetched the tokenizer");
    assert.equal(tokenizerRequests(await fetchedBy(worker)).length, 1);

    await field.fill("Summarise the last 20 files I downloaded and move the PDFs to ~/Documents/Papers.");
    await page.waitForFunction(() => /^~\d+ tokens≈ <\$0\.01$/.test(document.querySelector('[data-testid="estimate"]')?.textContent ?? ""));
    await shot(page, "estimate-01-pill");
    assert.equal(tokenizerRequests(await fetchedBy(worker)).length, 1, "tokenizer fetched twice");
    assert.equal(page.workers().length, 1, "one counting worker for the page's life");
    assert.deepEqual(problems, []);
    await page.close();
  });
});
