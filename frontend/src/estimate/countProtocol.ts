// What the page and the counting worker say to each other: a text to count
// under an id, and its token count or why there is none. The worker's side,
// `answer`, loads the tokenizer on its first request.

export interface CountRequest {
  id: number;
  text: string;
}

export type CountReply = { id: number; tokens: number } | { id: number; error: string };

let counter: Promise<(text: string) => number> | null = null;

/** Counts one request's text; a load failure or a refused text is an error reply. */
export async function answer({ id, text }: CountRequest): Promise<CountReply> {
  try {
    counter ??= import("./o200k").then((m) => m.countTokens);
    const count = await counter;
    return { id, tokens: count(text) };
  } catch (e) {
    return { id, error: e instanceof Error ? e.message : String(e) };
  }
}
