// The official TypeScript SDK client listing the tools of bench/tool_server.cjs,
// as bench_tool_catalogue does with ours.
// Usage: node sdk_tool_catalogue.cjs <peers dir> <tool count> <rounds>
// Prints one line: the median milliseconds per listTools.
'use strict';
const path = require('path');
const peers = process.argv[2];
const count = Number(process.argv[3] || 1000);
const rounds = Number(process.argv[4] || 30);
const sdk = path.join(peers, 'node_modules/@modelcontextprotocol/sdk/dist/cjs/client');
const { Client } = require(path.join(sdk, 'index.js'));
const { StdioClientTransport } = require(path.join(sdk, 'stdio.js'));

async function main() {
  const transport = new StdioClientTransport({
    command: process.execPath,
    args: [path.join(__dirname, 'tool_server.cjs'), String(count)],
    stderr: 'ignore',
  });
  const client = new Client({ name: 'bench', version: '1.0.0' });
  await client.connect(transport);
  const times = [];
  for (let i = 0; i < rounds + 5; i++) {
    const t0 = process.hrtime.bigint();
    const r = await client.listTools();
    if (r.tools.length !== count) throw new Error(`listed ${r.tools.length} tools`);
    if (i >= 5) times.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  times.sort((a, b) => a - b);
  process.stdout.write(times[Math.floor(times.length / 2)].toFixed(3) + '\n');
  await client.close();
}
main().catch((e) => { console.error(e); process.exit(1); });
