// The official TypeScript SDK client doing the same echo round trips over
// stdio as bench/mcp_roundtrip. Usage: node sdk_client.cjs <peers dir> <calls> [cpu]
// (the server runs on that CPU, as the benchmark's others do).
// Prints one line: the median microseconds per call.
'use strict';
const path = require('path');
const peers = process.argv[2];
const calls = Number(process.argv[3] || 500);
const cpu = process.argv[4];
const sdk = path.join(peers, 'node_modules/@modelcontextprotocol/sdk/dist/cjs/client');
const { Client } = require(path.join(sdk, 'index.js'));
const { StdioClientTransport } = require(path.join(sdk, 'stdio.js'));

async function main() {
  const server = path.join(peers, 'node_modules/@modelcontextprotocol/server-everything/dist/index.js');
  const node = [process.execPath, server, 'stdio'];
  const [command, ...args] = cpu === undefined ? node : ['taskset', '-c', cpu, ...node];
  const transport = new StdioClientTransport({ command, args, stderr: 'ignore' });
  const client = new Client({ name: 'bench', version: '1.0.0' });
  await client.connect(transport);
  const times = [];
  for (let i = 0; i < calls + 20; i++) {
    const t0 = process.hrtime.bigint();
    await client.callTool({ name: 'echo', arguments: { message: 'benchmark message' } });
    if (i >= 20) times.push(Number(process.hrtime.bigint() - t0) / 1000);
  }
  times.sort((a, b) => a - b);
  process.stdout.write(times[Math.floor(times.length / 2)].toFixed(1) + '\n');
  await client.close();
}
main().catch((e) => { console.error(e); process.exit(1); });
