// The onboarding tests' shared pieces: a first-start HOME and what the wizard
// shows, read from the real page.
import fs from 'node:fs';
import path from 'node:path';
import { tempHome } from './harness.mjs';
import { startKeyring } from './keyring.mjs';

// An empty HOME with its own Secret Service, no OpenAI key in the environment,
// and a working folder whose MCP configuration names no server.
export async function firstStartHome() {
  const t = tempHome();
  delete t.env.OPENAI_API_KEY;
  const keyring = await startKeyring(t);
  const work = path.join(t.home, 'work');
  fs.mkdirSync(path.join(work, 'mcp-servers'), { recursive: true });
  fs.writeFileSync(path.join(work, 'mcp-servers/config.json'), JSON.stringify({ mcpServers: {} }));
  return { t, keyring, work };
}

export function wizardView(d) {
  return d.execute(`
    const w = document.querySelector('[data-testid=onboarding]');
    if (!w) return null;
    const select = w.querySelector('select[aria-label="Installed model"]');
    return {
      step: w.dataset.step,
      title: w.querySelector('h2')?.textContent ?? null,
      text: w.textContent,
      prompt: !!document.querySelector('textarea[aria-label=Prompt]'),
      ollama: w.querySelector('[data-testid=ollama-status]')?.textContent.trim() ?? null,
      options: select ? [...select.options].map((o) => o.textContent) : null,
      selected: select ? select.value : null,
      notice: w.querySelector('[role=alert]')?.textContent ?? null,
      keyConfigured: !!w.querySelector('[data-testid=key-configured]'),
      primary: [...w.querySelectorAll('button')].at(-1)?.textContent.trim() ?? null,
    };`);
}

export async function clickButton(d, text) {
  await d.click(await d.findButton(text));
}
