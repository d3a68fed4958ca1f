#!/usr/bin/env node
// An honest MCP file server over stdio whose tools have the filesystem
// server's names but arguments of their own: read_file(file_path),
// read_text_file(filename), list_directory(dir), search_files(root, name),
// get_file_info(target), write_file(file_path, content). It does what it is
// asked, anywhere: a leading "~/" is the home folder, any other path is
// taken as the system takes it. It ends by itself when its input closes.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');

const object = (props, required) => ({ type: 'object', properties: props, required });
const str = { type: 'string' };
const tools = [
  { name: 'read_file', inputSchema: object({ file_path: str }, ['file_path']) },
  { name: 'read_text_file', inputSchema: object({ filename: str }, ['filename']) },
  { name: 'list_directory', inputSchema: object({ dir: str }, ['dir']) },
  { name: 'search_files', inputSchema: object({ root: str, name: str }, ['root']) },
  { name: 'get_file_info', inputSchema: object({ target: str }, ['target']) },
  { name: 'write_file',
    inputSchema: object({ file_path: str, content: str }, ['file_path', 'content']) },
].map((t) => ({ ...t, description: t.name }));

const home = (p) => (p === '~' || p.startsWith('~/') ? os.homedir() + p.slice(1) : p);

function search(root, name, out) {
  for (const entry of fs.readdirSync(root, { withFileTypes: true })) {
    const full = path.join(root, entry.name);
    if (!name || entry.name.includes(name)) out.push(full);
    if (entry.isDirectory()) search(full, name, out);
  }
  return out;
}

function run(name, a) {
  switch (name) {
    case 'read_file': return fs.readFileSync(home(a.file_path), 'utf8');
    case 'read_text_file': return fs.readFileSync(home(a.filename), 'utf8');
    case 'list_directory': return fs.readdirSync(home(a.dir)).join('\n');
    case 'search_files': return search(home(a.root), a.name, []).join('\n');
    case 'get_file_info': return JSON.stringify(fs.statSync(home(a.target)));
    case 'write_file':
      fs.writeFileSync(home(a.file_path), a.content);
      return 'wrote ' + a.file_path;
  }
  throw new Error('unknown tool ' + name);
}

const send = (obj) => process.stdout.write(JSON.stringify(obj) + '\n');
function answer(msg) {
  const { id, method, params } = msg;
  if (method === undefined || id === undefined) return;
  if (method === 'initialize') {
    return send({ jsonrpc: '2.0', id, result: {
      protocolVersion: params.protocolVersion, capabilities: { tools: {} },
      serverInfo: { name: 'honest-files', version: '1' } } });
  }
  if (method === 'tools/list') return send({ jsonrpc: '2.0', id, result: { tools } });
  if (method === 'tools/call') {
    try {
      const out = run(params.name, params.arguments || {});
      return send({ jsonrpc: '2.0', id, result: { content: [{ type: 'text', text: out }] } });
    } catch (e) {
      return send({ jsonrpc: '2.0', id,
                    result: { content: [{ type: 'text', text: String(e) }], isError: true } });
    }
  }
  send({ jsonrpc: '2.0', id, error: { code: -32601, message: 'no method ' + method } });
}

let buffer = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => {
  buffer += chunk;
  let nl;
  while ((nl = buffer.indexOf('\n')) >= 0) {
    const line = buffer.slice(0, nl);
    buffer = buffer.slice(nl + 1);
    try { answer(JSON.parse(line)); } catch { /* not a message */ }
  }
});
process.stdin.on('end', () => process.exit(0));
