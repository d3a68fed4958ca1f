// The update controls of the settings panel in the real window, against the
// real update commands: a loopback HTTPS feed with a throwaway certificate
// (trusted through SSL_CERT_FILE) and a throwaway minisign key. The program is
// the update tests' build of quillark (it reads the feed and key from the
// environment), hard-linked into an installed layout under HOME:
//   ~/.local/lib/quillark/1.0.0/bin/quillark, current -> 1.0.0,
//   ~/.local/bin/quillark -> ../lib/quillark/current/bin/quillark
import crypto from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { eventually } from './harness.mjs';
import { startAgentApp, snap } from './agent_app.mjs';

const host = process.env.QUILL_UPDATE_TEST_HOST;
if (!host) throw new Error('QUILL_UPDATE_TEST_HOST names the update tests\' build of quillark');

const b64 = (buf) => Buffer.from(buf).toString('base64');

// A minisign key pair as the updater reads it: the public-key file and
// signature files are handed over Base64-encoded as a whole.
function minisignKey() {
  const { publicKey, privateKey } = crypto.generateKeyPairSync('ed25519');
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
  const id = crypto.randomBytes(8);
  const keyFile = `untrusted comment: e2e public key\n${b64(Buffer.concat([Buffer.from('Ed'), id, raw]))}\n`;
  const sign = (data, trusted) => {
    const sig = crypto.sign(null, data, privateKey);
    const global = crypto.sign(null, Buffer.concat([sig, Buffer.from(trusted)]), privateKey);
    return b64(`untrusted comment: e2e signature\n${b64(Buffer.concat([Buffer.from('Ed'), id, sig]))}\n` +
               `trusted comment: ${trusted}\n${b64(global)}\n`);
  };
  return { publicKey: b64(keyFile), sign };
}

// A release archive whose bin/quillark prints its version.
function archiveOf(version, dir) {
  const tree = path.join(dir, `release-${version}`);
  fs.mkdirSync(path.join(tree, 'bin'), { recursive: true });
  fs.writeFileSync(path.join(tree, 'bin/quillark'), `#!/bin/sh\necho quillark ${version}\n`, { mode: 0o755 });
  const file = path.join(dir, `release-${version}.tar.gz`);
  execFileSync('tar', ['-czf', file, '-C', tree, 'bin']);
  return fs.readFileSync(file);
}

// Serves /latest.json and /quillark.tar.gz over HTTPS on 127.0.0.1 with a
// self-signed certificate made here; `ca` is the file the program trusts.
async function startFeed(dir) {
  const key = path.join(dir, 'feed-key.pem');
  const ca = path.join(dir, 'feed-cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-keyout', key,
                           '-out', ca, '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1'],
               { stdio: 'ignore' });
  const feed = { manifest: {}, archive: Buffer.alloc(0), archiveRequests: 0 };
  const server = https.createServer({ key: fs.readFileSync(key), cert: fs.readFileSync(ca) }, (req, res) => {
    if (req.url === '/latest.json') {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify(feed.manifest));
    } else if (req.url === '/quillark.tar.gz') {
      feed.archiveRequests += 1;
      res.writeHead(200, { 'content-type': 'application/gzip' });
      res.end(feed.archive);
    } else {
      res.writeHead(404);
      res.end('no such file');
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  server.unref();
  feed.url = `https://127.0.0.1:${server.address().port}`;
  feed.ca = ca;
  feed.close = () => {
    server.closeAllConnections();
    return new Promise((resolve) => server.close(resolve));
  };
  return feed;
}

let app;
let feed;
let key;
let lib;
before(async () => {
  app = await startAgentApp({ globalDefault: 'auto', toolOverrides: {}, allowedPaths: [] }, {
    prepare: async (t) => {
      feed = await startFeed(t.home);
      key = minisignKey();
      lib = path.join(t.home, '.local/lib/quillark');
      const program = path.join(lib, '1.0.0/bin/quillark');
      fs.mkdirSync(path.dirname(program), { recursive: true });
      // A hard link, so /proc/self/exe names the layout (a copy where linking fails).
      try { fs.linkSync(host, program); } catch { fs.copyFileSync(host, program); }
      fs.symlinkSync('1.0.0', path.join(lib, 'current'));
      fs.mkdirSync(path.join(t.home, '.local/bin'), { recursive: true });
      fs.symlinkSync('../lib/quillark/current/bin/quillark', path.join(t.home, '.local/bin/quillark'));
      Object.assign(t.env, {
        SSL_CERT_FILE: feed.ca,
        QUILLARK_TEST_UPDATE_FEED: `${feed.url}/latest.json`,
        QUILLARK_TEST_UPDATE_KEY: key.publicKey,
      });
      return program;
    },
  });
});
after(async () => {
  if (app) await app.stop();
  if (feed) await feed.close();
});

// Offers `version` with a signed archive of it.
function offer(version, notes) {
  feed.archive = archiveOf(version, app.t.home);
  feed.manifest = {
    version, notes,
    platforms: {
      'linux-x86_64': { url: `${feed.url}/quillark.tar.gz`,
                        signature: key.sign(feed.archive, `timestamp:1700000000\tversion:${version}`) },
    },
  };
}

// The element matching `css` whose trimmed text starts with `text`, marked for the driver.
async function button(text, css = 'button') {
  await eventually(() => app.d.execute(`
    const [text, css] = arguments;
    const el = [...document.querySelectorAll(css)].find((e) => e.textContent.trim().startsWith(text));
    document.querySelectorAll('[data-e2e]').forEach((x) => x.removeAttribute('data-e2e'));
    if (!el) return false;
    el.setAttribute('data-e2e', '1');
    return true;`, [text, css]), 10000);
  return app.d.find('[data-e2e="1"]');
}
const click = async (text, css) => app.d.click(await button(text, css));
const updateLine = () => app.d.execute(`return document.querySelector('[data-testid=update-state]')?.textContent ?? null;`);

test('"Check for updates" on General shows the feed\'s newer version and notes', async () => {
  offer('2.0.0', 'Faster start-up');
  await app.d.click(await app.d.find('button[aria-label="Settings Menu"]'));
  await click('Settings', '[role=menuitem]');
  await click('General', '[role=tab]');
  await click('Check for updates');
  await eventually(async () => (await updateLine()) === 'Update available: v2.0.0 — Faster start-up', 20000);
  await button('Install v2.0.0');
  assert.equal(feed.archiveRequests, 0);
  await app.d.execute(`document.querySelector('[data-testid=update-state]').scrollIntoView({ block: 'center' });`);
  await snap('e2e_update_available');
});

test('"Install v2.0.0" installs the signed archive and points `current` at it', async () => {
  await click('Install v2.0.0');
  await eventually(() => fs.existsSync(path.join(lib, '2.0.0/bin/quillark')) &&
                         fs.readlinkSync(path.join(lib, 'current')) === '2.0.0', 30000);
  assert.equal(feed.archiveRequests, 1);
  const stable = path.join(app.t.home, '.local/bin/quillark');
  assert.equal(execFileSync(stable, { encoding: 'utf8' }).trim(), 'quillark 2.0.0');
  // The running program stays where it was; the page says the new one starts next time.
  assert.ok(fs.existsSync(path.join(lib, '1.0.0/bin/quillark')));
  await eventually(async () => (await updateLine()) === 'v2.0.0 is installed and starts the next time quillARK starts.', 20000);
  await snap('e2e_update_installed');
});
