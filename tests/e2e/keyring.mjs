// A throwaway Secret Service for one test: gnome-keyring on the test's own
// session bus, its files under the test's HOME, its login keyring unlocked
// with a password given on standard input. Starting it ourselves also keeps
// the bus from activating a keyring daemon with the real HOME.
import fs from 'node:fs';
import path from 'node:path';
import { spawn, execFileSync } from 'node:child_process';
import { eventually } from './harness.mjs';

function secretsOwned(env) {
  try {
    const out = execFileSync('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus',
      '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'],
    { env, encoding: 'utf8', timeout: 5000 });
    return out.includes('boolean true');
  } catch {
    return false;
  }
}

// Adds XDG_RUNTIME_DIR under the home to `t.env` and starts the daemon there.
export async function startKeyring(t) {
  if (!process.env.DBUS_SESSION_BUS_ADDRESS) throw new Error('no private session bus (run under run-under-x)');
  const runtime = path.join(t.home, 'run');
  fs.mkdirSync(runtime, { recursive: true, mode: 0o700 });
  t.env.XDG_RUNTIME_DIR = runtime;
  const log = fs.openSync(path.join(t.home, 'gnome-keyring.err'), 'a');
  const daemon = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
    env: t.env, stdio: ['pipe', 'ignore', log],
  });
  daemon.stdin.end('throwaway-test-password');
  await eventually(() => secretsOwned(t.env), 20000);
  return {
    // The stored secret of a quillARK account, or null.
    lookup(account) {
      try {
        return execFileSync('secret-tool', ['lookup', 'service', 'quillARK', 'account', account],
          { env: t.env, encoding: 'utf8', timeout: 5000 });
      } catch {
        return null;
      }
    },
    async stop() {
      if (daemon.exitCode === null) {
        daemon.kill('SIGTERM');
        await new Promise((r) => daemon.once('exit', r));
      }
      fs.closeSync(log);
    },
  };
}
