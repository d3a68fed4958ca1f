// Prompts answered on the page without the model: quick notes and opening an
// installed application by its exact name.

export type LocalCommand =
  | { kind: "remember"; note: string }
  | { kind: "recall" }
  | { kind: "forget" }
  | { kind: "open"; appName: string };

const REMEMBER = /^remember\s+/i;
const RECALL = ["what did i remember", "show notes", "my notes", "recall"];

/** The local command that the trimmed prompt P asks for, or null when it goes to the agent. */
export function matchLocalCommand(p: string, allApps: readonly string[]): LocalCommand | null {
  const lower = p.toLowerCase();
  if (REMEMBER.test(p)) return { kind: "remember", note: p.replace(REMEMBER, "").trim() };
  if (RECALL.some((r) => lower.startsWith(r))) return { kind: "recall" };
  if (lower.startsWith("forget all")) return { kind: "forget" };
  const app = allApps.find((a) => a.toLowerCase() === lower);
  if (app !== undefined) return { kind: "open", appName: app };
  return null;
}

export function rememberedAnswer(note: string, count: number): string {
  return `Remembered: "${note}"\n\nYou now have ${count} quick note${count > 1 ? "s" : ""}.`;
}

/** The answer when the store did not take the note: it is not among the notes. */
export function notRememberedAnswer(note: string, error: string, count: number): string {
  return `Not remembered: "${note}" could not be stored.\n\n${error}\n\nYou have ${count} quick note${count === 1 ? "" : "s"}.`;
}

export function notesAnswer(notes: readonly string[]): string {
  if (notes.length === 0) return `You haven't remembered anything yet.\n\nTry: "remember to be happy"`;
  const lines = notes.map((n, i) => `${i + 1}. ${n}`).join("\n");
  return `Your Quick Notes (${notes.length}):\n\n${lines}\n\n_Tip: Say "forget all" to clear notes_`;
}

export const FORGOTTEN_ANSWER = "All quick notes cleared.";

export function notForgottenAnswer(error: string): string {
  return `The quick notes were not cleared.\n\n${error}`;
}
