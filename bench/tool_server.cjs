// A stdio MCP server offering <count> generated tools, for bench_tool_catalogue:
// one JSON-RPC message per line, answering initialize and tools/list (the
// listing is serialised once at start, so both clients meet the same server
// cost). Usage: node tool_server.cjs <count>
'use strict';
const count = Number(process.argv[2] || 1000);

function tool(i) {
  const n = String(i).padStart(5, '0');
  return {
    name: `tool_${n}`,
    description: `Generated tool ${n}: looks a record up by its key and returns the fields asked for.`,
    inputSchema: {
      type: 'object',
      properties: {
        key: { type: 'string', description: 'The record key' },
        fields: { type: 'array', items: { type: 'string' }, description: 'Fields to return' },
        limit: { type: 'integer', minimum: 1, maximum: 100 },
      },
      required: ['key'],
    },
  };
}

const tools = [];
for (let i = 0; i < count; i++) tools.push(tool(i));
const listing = JSON.stringify({ tools });

function send(line) {
  process.stdout.write(line + '\n');
}

let pending = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => {
  pending += chunk;
  for (let nl = pending.indexOf('\n'); nl >= 0; nl = pending.indexOf('\n')) {
    const line = pending.slice(0, nl);
    pending = pending.slice(nl + 1);
    if (!line.trim()) continue;
    const m = JSON.parse(line);
    if (m.id === undefined) continue; // a notification
    const id = JSON.stringify(m.id);
    if (m.method === 'initialize') {
      send(`{"jsonrpc":"2.0","id":${id},"result":${JSON.stringify({
        protocolVersion: m.params.protocolVersion,
        capabilities: { tools: {} },
        serverInfo: { name: 'bench-tools', version: '1.0.0' },
      })}}`);
    } else if (m.method === 'tools/list') {
      send(`{"jsonrpc":"2.0","id":${id},"result":${listing}}`);
    } else {
      send(`{"jsonrpc":"2.0","id":${id},"error":{"code":-32601,"message":"Method not found"}}`);
    }
  }
});
process.stdin.on('end', () => process.stdin.destroy());
