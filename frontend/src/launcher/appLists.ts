// Reading application names out of the agent's free-text answers.

const INSTALLED_SKIP = [
  "Installed", "applications", "total", ":", "get_installed_apps", "Use ", "tool to", "return ONLY",
  "nothing else", "GET", "INSTALLED", "APPS", "**", "```",
];
const RUNNING_SKIP = [
  "Here", "running", "application", ":", "get_running_apps", "Use ", "tool to", "return ONLY",
  "nothing else", "GET", "INSTALLED", "APPS", "**", "Total", "more running",
];
const LEADING_MARKS = /^[-*•0-9.)\s]+/;

function names(answer: string, skip: readonly string[], keep: (name: string) => boolean): string[] {
  const out: string[] = [];
  for (const raw of answer.split(/\r?\n|\r/)) {
    const line = raw.trim();
    if (line === "" || Array.from(line).length < 2) continue;
    if (skip.some((w) => line.includes(w))) continue;
    const name = line.replace(LEADING_MARKS, "").trim();
    if (keep(name)) out.push(name);
  }
  return out;
}

export function parseInstalledApps(answer: string): string[] {
  return names(answer, INSTALLED_SKIP, (n) => Array.from(n).length > 2);
}

export function parseRunningApps(answer: string): string[] {
  return names(answer, RUNNING_SKIP, (n) => Array.from(n).length > 2 && !n.includes("```"));
}

/** The JSON object between the answer's first "{" and last "}"; an empty mapping otherwise. */
export function parseIconMapping(answer: string): Record<string, string> {
  const start = answer.indexOf("{");
  const end = answer.lastIndexOf("}");
  if (start < 0 || end < start) return {};
  const value: unknown = JSON.parse(answer.slice(start, end + 1));
  if (value === null || typeof value !== "object" || Array.isArray(value)) return {};
  // No prototype: a model-made key such as "__proto__" stays a plain entry.
  const out: Record<string, string> = Object.create(null);
  for (const [k, v] of Object.entries(value)) if (typeof v === "string") out[k] = v;
  return out;
}
