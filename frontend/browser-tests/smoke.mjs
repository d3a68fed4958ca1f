import { startServer, startBrowser, openPage, shot } from "./harness.mjs";
const { server, url } = await startServer();
const b = await startBrowser();
const { page, problems } = await openPage(b.context, url, { apps: ["Safari", "Notes", "Music"], running: ["Music"] });
await page.waitForSelector("textarea");
await page.waitForTimeout(600);
await shot(page, "smoke");
console.log(problems);
await b.close(); server.close();
