/** The text cut to `limit` characters (code points, so an emoji is never split), with "…" when cut. */
export function shorten(text: string, limit: number): string {
  const chars = Array.from(text);
  return chars.length > limit ? chars.slice(0, limit).join("") + "…" : text;
}
