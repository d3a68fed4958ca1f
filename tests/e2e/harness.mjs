// Shared set-up of the end-to-end tests: a temporary HOME, a fake xdg-open
// that records what it is asked to open, and the driver on the real binary.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { Driver } from './webdriver.mjs';

const given = process.argv[2] ?? process.env.QUILL_BINARY;
export const binary = given && path.resolve(given);
if (!binary) throw new Error('usage: node <test>.mjs <path to quillark>');

export function tempHome() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'quill-e2e-'));
  const bin = path.join(home, 'bin');
  fs.mkdirSync(bin);
  const opened = path.join(home, 'opened.txt');
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  const env = { ...process.env, HOME: home, PATH: `${bin}:${process.env.PATH}` };
  delete env.XDG_DATA_HOME;
  delete env.OPENAI_API_KEY;
  return {
    home, env,
    opened: () => (fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []),
    cleanup: () => fs.rmSync(home, { recursive: true, force: true }),
  };
}

// `program` replaces the binary given on the command line (e.g. a copy placed
// in an installed layout).
// The deadline is a bound on a loaded machine, not a measure of start-up; a
// start that fails stops the driver, so the test ends instead of hanging on it.
export async function startApp(env, cwd, program = binary) {
  const d = await Driver.start({ binary: program, env, cwd });
  try {
    await d.waitFor('window.__fixture && window.__fixture.ready === true || document.readyState === "complete" && !!window.quillark', 60000);
  } catch (e) {
    await d.stop();
    throw e;
  }
  return d;
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The default deadline bounds a failure on a loaded machine; a condition met
// earlier returns at once.
export async function eventually(fn, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) { last = e; }
    if (Date.now() > end) throw last ?? new Error('condition not met in time');
    await sleep(100);
  }
}

// X11 properties of our window, read with xprop.
export function xprop(name = 'quillARK') {
  return execFileSync('xprop', ['-name', name], { encoding: 'utf8' });
}

// The whole screen as a PNG file (the driver's own screenshot does not
// finish on a transparent window).
export function screenshot(file) {
  execFileSync('import', ['-window', 'root', file]);
}

// [r, g, b, a] of one pixel of an image file.
export function pixel(file, x, y) {
  const out = execFileSync('convert', [file, '-crop', `1x1+${x}+${y}`, '-depth', '8', 'rgba:-']);
  return [...out];
}

// Where the window's top-left is on the screen (GTK's small group leader carries the name too).
export function windowOrigin(name = 'quillARK') {
  const ids = execFileSync('xdotool', ['search', '--name', `^${name}$`], { encoding: 'utf8' }).trim().split('\n');
  for (const id of ids) {
    const info = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8' });
    if (Number(/Width:\s+(\d+)/.exec(info)[1]) > 50) {
      return { x: Number(/Absolute upper-left X:\s+(-?\d+)/.exec(info)[1]), y: Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(info)[1]) };
    }
  }
  throw new Error(`no ${name} window`);
}
