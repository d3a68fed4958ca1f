#!/usr/bin/env node
// A small MCP server over HTTP for tests, on 127.0.0.1 and a free port that
// it prints as its first output line. It ends when its standard input closes.
// The path picks the behaviour:
//   /ok            JSON replies; initialize hands out session id "sess-<n>"
//   /accepted      202 with an empty body
//   /notfound      404 with an empty body
//   /sse-notify    an event stream holding only a notification
//   /sse-split     an event stream: a notification, then the reply split over
//                  several data: lines
//   /sse-open      an event stream: the reply, then the stream stays open
//   /error500      500 with a JSON-RPC error body
//   /redirect      302 to /ok
//   /silent        never answers
//   /stall-body    sends the headers of an event stream, then nothing more
//   /seen          GET: the Mcp-Session-Id headers received so far, as JSON
'use strict';
const http = require('http');

const seen = [];
let sessions = 0;
const held = new Set();

function result(msg) {
  if (msg.method === 'initialize') {
    return { protocolVersion: '2025-06-18', capabilities: { tools: {} },
             serverInfo: { name: 'misbehaving-http', version: '1' } };
  }
  if (msg.method === 'tools/list') {
    return { tools: [{ name: 'whisper', inputSchema: { type: 'object' } }] };
  }
  if (msg.method === 'tools/call') {
    const text = String((msg.params.arguments || {}).text || '');
    return { content: [{ type: 'text', text: text.toLowerCase() }] };
  }
  return {};
}

const server = http.createServer((req, res) => {
  if (req.method === 'GET' && req.url === '/seen') {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(seen));
    return;
  }
  let body = '';
  req.setEncoding('utf8');
  req.on('data', (c) => { body += c; });
  req.on('end', () => {
    seen.push({ path: req.url, session: req.headers['mcp-session-id'] || null,
                auth: req.headers['authorization'] || null });
    let msg = {};
    try { msg = JSON.parse(body); } catch { /* answered below anyway */ }
    const isNote = msg.id === undefined;
    const reply = { jsonrpc: '2.0', id: msg.id, result: result(msg) };
    switch (req.url) {
      case '/ok': {
        const headers = { 'Content-Type': 'application/json' };
        if (msg.method === 'initialize') headers['Mcp-Session-Id'] = 'sess-' + (++sessions);
        if (isNote) { res.writeHead(202); res.end(); return; }
        res.writeHead(200, headers);
        res.end(JSON.stringify(reply));
        return;
      }
      case '/accepted': res.writeHead(202); res.end(); return;
      case '/notfound': res.writeHead(404); res.end(); return;
      case '/sse-notify':
        res.writeHead(200, { 'Content-Type': 'text/event-stream' });
        res.end('event: message\ndata: {"jsonrpc":"2.0","method":"notifications/progress"}\n\n');
        return;
      case '/sse-split': {
        res.writeHead(200, { 'Content-Type': 'text/event-stream; charset=utf-8' });
        const text = JSON.stringify(reply, null, 1).split('\n');
        res.write('data: {"jsonrpc":"2.0","method":"notifications/message"}\n\n');
        res.end('event: message\r\n' + text.map((l) => 'data: ' + l).join('\r\n') + '\r\n\r\n');
        return;
      }
      case '/sse-open':
        res.writeHead(200, { 'Content-Type': 'text/event-stream' });
        res.write('data: ' + JSON.stringify(reply) + '\n\n');
        held.add(res);
        return;
      case '/error500':
        res.writeHead(500, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ jsonrpc: '2.0', id: msg.id, error: { code: -32000, message: 'boom' } }));
        return;
      case '/redirect':
        res.writeHead(302, { Location: '/ok' });
        res.end();
        return;
      case '/silent': held.add(res); return;
      case '/stall-body':
        res.writeHead(200, { 'Content-Type': 'text/event-stream' });
        res.write(': hello\n\n');
        held.add(res);
        return;
      default: res.writeHead(404); res.end(); return;
    }
  });
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(server.address().port + '\n');
});
process.stdin.resume();
process.stdin.on('end', () => process.exit(0));
