// The readiness drop-down in the real window says why the MCP servers did not
// start: the parse error of a broken configuration, or where a missing one goes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { eventually } from './harness.mjs';
import { startAgentApp, snap } from './agent_app.mjs';

const SECURITY = { globalDefault: 'ask', toolOverrides: {}, allowedPaths: [] };

// The drop-down's rows once the health report is in: [label, message, detail].
async function readinessRows(d) {
  await d.click(await d.find('button[aria-label^="App health status"]'));
  return eventually(() => d.execute(`
    const rows = [...document.querySelectorAll('[data-testid=readiness-dropdown] li')];
    if (rows.length !== 3 || rows[1].textContent.includes('Not checked yet')) return null;
    return rows.map((li) => [li.querySelector('span.flex-1').textContent, li.querySelector('p').textContent,
                             li.querySelector('[data-testid=check-detail]')?.textContent ?? null]);`), 20000);
}

const CASES = [
  {
    name: 'a trailing comma',
    config: '{"mcpServers": {"everything": {"command": "npx", "args": []},}}',
    detail: /^Failed to parse config: .*line 1 column \d+/,
    shot: 'e2e_readiness_broken_config',
  },
  {
    name: 'no configuration file',
    config: null,
    detail: /^No MCP configuration: create mcp-servers\/config\.json in the folder quillARK was started from\.$/,
    shot: 'e2e_readiness_no_config',
  },
];

for (const c of CASES) {
  test(`the MCP row names what went wrong: ${c.name}`, async () => {
    const app = await startAgentApp(SECURITY, { mcpConfig: c.config });
    try {
      const rows = await readinessRows(app.d);
      const [label, message, detail] = rows[1];
      assert.equal(label, 'MCP servers');
      assert.equal(message, '0/0 started · 0 tools');
      assert.match(detail ?? '', c.detail);
      await snap(c.shot);
    } finally {
      await app.stop();
    }
  });
}
