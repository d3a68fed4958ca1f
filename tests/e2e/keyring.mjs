// A throwaway gnome-keyring Secret Service on the test's session bus (the
// private bus that run-under-x starts), unlocked with a throwaway password.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn, execFileSync } from 'node:child_process';
import { sleep } from './harness.mjs';

const owned = () => {
  try {
    return execFileSync('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus',
      '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'],
    { encoding: 'utf8', timeout: 5000 }).includes('boolean true');
  } catch { return false; }
};

export async function startKeyring() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quill-keyring-'));
  fs.chmodSync(dir, 0o700);
  const env = { ...process.env, HOME: dir, XDG_RUNTIME_DIR: dir, XDG_DATA_HOME: path.join(dir, 'data') };
  const proc = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'],
    { env, stdio: ['pipe', 'ignore', 'ignore'] });
  proc.stdin.end('throwaway-test-password');
  for (let i = 0; i < 200 && !owned(); i++) await sleep(100);
  if (!owned()) throw new Error('the keyring daemon did not start');
  return {
    // The secret stored for the attributes, or null.
    lookup(service, account) {
      try {
        return execFileSync('secret-tool', ['lookup', 'service', service, 'account', account],
          { env, encoding: 'utf8', timeout: 5000 });
      } catch { return null; }
    },
    async stop() {
      proc.kill('SIGTERM');
      await new Promise((r) => (proc.exitCode !== null ? r() : proc.once('exit', r)));
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}
