/** The text cut to `limit` characters (code points, so an emoji is never split), with "…" when cut. */
export function shorten(text: string, limit: number): string {
  const chars = Array.from(text);
  return chars.length > limit ? chars.slice(0, limit).join("") + "…" : text;
}

/** A reply read as text: a string as it is, anything else as its JSON (null and absent as ""). */
export function asText(v: unknown): string {
  return typeof v === "string" ? v : JSON.stringify(v ?? "");
}

/** Whether the text holds nothing but white space; unlike trim(), it copies nothing (a long prompt is checked per key). */
export function isBlank(text: string): boolean {
  return !/\S/.test(text);
}
