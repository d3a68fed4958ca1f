// The tray's side of the session bus for the page tests: a StatusNotifier
// watcher (sni_peer.py) that records the registered items, and clicks on an
// item's menu entries.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn, execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const PYTHON = '/usr/bin/python3';
const here = path.dirname(fileURLToPath(import.meta.url));
export const peer = (...args) => execFileSync(PYTHON, [path.join(here, 'sni_peer.py'), ...args], { encoding: 'utf8' });

// Starts the watcher before the application, so its tray item registers with it.
export async function startTrayWatcher() {
  const registered = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'quill-sni-')), 'registered.txt');
  const watcher = spawn(PYTHON, [path.join(here, 'sni_peer.py'), 'watcher', registered], { stdio: ['pipe', 'pipe', 'inherit'] });
  await new Promise((resolve) => watcher.stdout.once('data', resolve));
  return {
    // The newest registered item's bus name, or undefined before one registered.
    item: () => {
      const lines = fs.existsSync(registered) ? fs.readFileSync(registered, 'utf8').trim().split('\n') : [];
      return lines.filter(Boolean).map((l) => l.split(' ')[1]).pop();
    },
    stop: () => {
      watcher.stdin.end();
      fs.rmSync(path.dirname(registered), { recursive: true, force: true });
    },
  };
}
