#!/usr/bin/env node
// A small MCP server over stdio that misbehaves on request. Usage:
//   node stdio.js <mode>
// good         answers everything (tool "shout" upper-cases `text`); any
//              further arguments name more tools it offers, which answer
//              like "shout"
// silent       never answers anything
// late         answers its first tools/call after 12 s, later ones at once
// garbage      answers tools/list with a line that is not JSON
// nonobject    answers tools/list with a JSON array line
// chatty       writes 1 MiB to standard error before each reply
// exit-init    exits when asked to initialize
// exit-call    exits when asked tools/call
// init-error   answers initialize with an error
// list-error   answers tools/list with an error and no result
// notify       sends a notification and a server request before each reply
// deaf         stops reading its standard input after the handshake
// stuck        lists its tool but never answers tools/call
// spawn        runs "good" as a grandchild in its own process (like npx)
// detach       as "good", and starts a grandchild in a session of its own
//              that never ends (a daemon left behind)
// stay         as "good", but keeps running when its standard input closes
// split        as "good", but every odd tools/call reply comes in three
//              writes: a notification and the reply's start, more at once,
//              the rest 3 ms later
// slow         as "good", but answers tools/call after 200 ms
// It ends by itself when its standard input closes (but for "stay").
'use strict';
const mode = process.argv[2] || 'good';

if (mode === 'spawn') {
  const { spawn } = require('child_process');
  const child = spawn(process.execPath, [__filename, 'good', ...process.argv.slice(3)], { stdio: 'inherit' });
  child.on('exit', (code) => process.exit(code === null ? 1 : code));
  return;
}

if (mode === 'detach') {
  const { spawn } = require('child_process');
  // detached: the grandchild calls setsid(); its arguments carry the markers.
  spawn(process.execPath, ['-e', 'setInterval(() => {}, 1 << 30)', ...process.argv.slice(3)],
        { detached: true, stdio: 'ignore' }).unref();
}
if (mode === 'stay') setInterval(() => {}, 1 << 30);

const send = (obj) => process.stdout.write(JSON.stringify(obj) + '\n');
const reply = (id, result) => send({ jsonrpc: '2.0', id, result });
let calls = 0;
let pending = [];
let lateBusy = false;

function answer(msg) {
  const { id, method } = msg;
  if (method === undefined || id === undefined) return;  // notifications, replies
  if (mode === 'chatty') process.stderr.write('x'.repeat(1 << 20));
  if (mode === 'notify') {
    send({ jsonrpc: '2.0', method: 'notifications/message', params: { level: 'info', data: 'hi' } });
    send({ jsonrpc: '2.0', id: 99, method: 'roots/list' });
  }
  if (method === 'initialize') {
    if (mode === 'exit-init') process.exit(3);
    if (mode === 'init-error') {
      send({ jsonrpc: '2.0', id, error: { code: -32603, message: 'no thanks' } });
      return;
    }
    reply(id, { protocolVersion: msg.params.protocolVersion, capabilities: { tools: {} },
                serverInfo: { name: 'misbehaving', version: '1' } });
    if (mode === 'deaf') {
      process.stdin.pause();
      setInterval(() => {}, 1 << 30);  // stay alive without reading
    }
    return;
  }
  if (method === 'tools/list') {
    if (mode === 'garbage') return process.stdout.write('this is not json\n');
    if (mode === 'nonobject') return process.stdout.write('[1,2,3]\n');
    if (mode === 'list-error') {
      send({ jsonrpc: '2.0', id, error: { code: -32601, message: 'no tools here' } });
      return;
    }
    const schema = { type: 'object', properties: { text: { type: 'string' } } };
    const more = process.argv.slice(3).filter((n) => !n.startsWith('-'));
    reply(id, { tools: [{ name: 'shout', description: 'Upper-cases text', inputSchema: schema },
                        ...more.map((name) => ({ name, description: `The ${name} tool`, inputSchema: schema }))] });
    return;
  }
  if (method === 'tools/call') {
    calls += 1;
    if (mode === 'exit-call') process.exit(4);
    if (mode === 'stuck') return;
    const text = String((msg.params.arguments || {}).text || '');
    const out = { content: [{ type: 'text', text: text.toUpperCase() }] };
    if (mode === 'late' && calls === 1) {
      lateBusy = true;
      setTimeout(() => {
        reply(id, out);
        lateBusy = false;
        for (const m of pending) answer(m);
        pending = [];
      }, 12000);
      return;
    }
    if (lateBusy) return pending.push(msg);
    if (mode === 'slow') return setTimeout(() => reply(id, out), 200);
    if (mode === 'split' && calls % 2 === 1) {
      const line = JSON.stringify({ jsonrpc: '2.0', id, result: out }) + '\n';
      const cut = line.indexOf('"text":"');
      process.stdout.write(JSON.stringify({ jsonrpc: '2.0', method: 'notifications/message',
                                            params: { level: 'info', data: 'hi' } }) + '\n' +
                           line.slice(0, 12));
      setImmediate(() => process.stdout.write(line.slice(12, cut)));
      setTimeout(() => process.stdout.write(line.slice(cut)), 3);
      return;
    }
    reply(id, out);
    return;
  }
  send({ jsonrpc: '2.0', id, error: { code: -32601, message: 'Method not found' } });
}

let buf = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => {
  buf += chunk;
  let nl;
  while ((nl = buf.indexOf('\n')) >= 0) {
    const line = buf.slice(0, nl);
    buf = buf.slice(nl + 1);
    if (mode === 'silent') continue;
    let msg;
    try { msg = JSON.parse(line); } catch { continue; }
    answer(msg);
  }
});
process.stdin.on('end', () => {
  if (mode !== 'stay') process.exit(0);
});
