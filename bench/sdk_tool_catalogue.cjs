// The official TypeScript SDK client listing the tools of bench/tool_server.cjs
// (run on the given CPU), one listTools for each line read, for
// bench_tool_catalogue to alternate with its other clients.
// Usage: node sdk_tool_catalogue.cjs <peers dir> <tool count> <server cpu>
// Prints "ready" once connected, then the milliseconds of each listTools.
'use strict';
const path = require('path');
const readline = require('readline');
const peers = process.argv[2];
const count = Number(process.argv[3] || 1000);
const cpu = process.argv[4];
const sdk = path.join(peers, 'node_modules/@modelcontextprotocol/sdk/dist/cjs/client');
const { Client } = require(path.join(sdk, 'index.js'));
const { StdioClientTransport } = require(path.join(sdk, 'stdio.js'));

async function main() {
  const node = [process.execPath, path.join(__dirname, 'tool_server.cjs'), String(count)];
  const [command, ...args] = cpu === undefined ? node : ['taskset', '-c', cpu, ...node];
  const transport = new StdioClientTransport({ command, args, stderr: 'ignore' });
  const client = new Client({ name: 'bench', version: '1.0.0' });
  await client.connect(transport);
  process.stdout.write('ready\n');
  for await (const line of readline.createInterface({ input: process.stdin })) {
    if (line.trim() === '') continue;
    const t0 = process.hrtime.bigint();
    const r = await client.listTools();
    const ms = Number(process.hrtime.bigint() - t0) / 1e6;
    if (r.tools.length !== count) throw new Error(`listed ${r.tools.length} tools`);
    process.stdout.write(ms.toFixed(3) + '\n');
  }
  await client.close();
}
main().catch((e) => { console.error(e); process.exit(1); });
