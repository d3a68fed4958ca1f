// The prompt's cost estimate in Chromium: the tokenizer chunk is fetched once,
// only after typing pauses, and the pill then shows the exact count.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { openPage, shot, usePageInBrowser } from "./harness.mjs";

const env = usePageInBrowser();

const tokenizerRequests = (requests) => requests.filter((r) => /\/assets\/o200k-[^/]*\.js$/.test(r));

describe("estimate in Chromium", () => {
  test("no tokenizer at load; one fetch after typing; exact count and price shown", async () => {
    const { page, requests, problems } = await openPage(env.context, env.url, { model: "gpt-4o" });
    const field = page.getByRole("textbox", { name: "Prompt" });
    await field.waitFor();
    await page.waitForFunction(() => !document.querySelector("textarea")?.disabled);
    await page.waitForTimeout(500);
    assert.deepEqual(tokenizerRequests(requests), [], "tokenizer fetched at page load");

    await field.pressSequentially("hello world", { delay: 20 });
    const pill = page.getByTestId("estimate");
    // "hello world" is 2 tokens in o200k_base; the rough count would say 3.
    await pill.getByText("~2 tokens").waitFor({ timeout: 10000 });
    assert.equal(tokenizerRequests(requests).length, 1);

    await field.fill("Summarise the last 20 files I downloaded and move the PDFs to ~/Documents/Papers.");
    await page.waitForFunction(() => /^~\d+ tokens≈ <\$0\.01$/.test(document.querySelector('[data-testid="estimate"]')?.textContent ?? ""));
    await shot(page, "estimate-01-pill");
    assert.equal(tokenizerRequests(requests).length, 1, "tokenizer fetched twice");
    assert.deepEqual(problems, []);
    await page.close();
  });
});
