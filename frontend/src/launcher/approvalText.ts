// What the approval card shows of a call: texts in which nothing is invisible
// or reordered, and the places a file tool will touch as the gate judged them.

/** One piece of a shown text: as it stands, or an escape standing for one character. */
export interface Piece {
  text: string;
  escaped: boolean;
}

// Characters that draw nothing, draw as something else or reorder what
// follows: controls, format characters (bidi controls, zero-width ones, tags),
// surrogates, private-use and unassigned code points, line and paragraph
// separators, spaces other than the plain one, variation selectors and the
// fillers that render blank.
const HIDDEN_CLASSES = /[\p{Cc}\p{Cf}\p{Cs}\p{Co}\p{Cn}\p{Zl}\p{Zp}\p{Zs}]/u;
const HIDDEN_RANGES: [number, number][] = [
  [0x034f, 0x034f], // combining grapheme joiner
  [0x115f, 0x1160], // Hangul fillers
  [0x180b, 0x180f], // Mongolian variation selectors
  [0x3164, 0x3164],
  [0xfe00, 0xfe0f], // variation selectors
  [0xffa0, 0xffa0],
  [0xe0100, 0xe01ef], // variation selectors beyond the basic plane
];

const isHidden = (ch: string) => {
  if (HIDDEN_CLASSES.test(ch)) return true;
  const cp = ch.codePointAt(0) ?? 0;
  return HIDDEN_RANGES.some(([lo, hi]) => cp >= lo && cp <= hi);
};

const hex = (n: number, width: number) => n.toString(16).toUpperCase().padStart(width, "0");

/** `\uXXXX` for a character of the basic plane, `\u{XXXXX}` beyond it. */
export function escapeOf(ch: string): string {
  const cp = ch.codePointAt(0) ?? 0;
  return cp > 0xffff ? `\\u{${hex(cp, 5)}}` : `\\u${hex(cp, 4)}`;
}

/**
 * `text` split into plain runs and escapes, one per hidden character. The
 * plain space is kept, and so are the characters in `keep` (the line breaks
 * of pretty-printed JSON).
 */
export function pieces(text: string, keep = ""): Piece[] {
  const out: Piece[] = [];
  let run = "";
  for (const ch of text) {
    if (ch !== " " && !keep.includes(ch) && isHidden(ch)) {
      if (run) out.push({ text: run, escaped: false });
      run = "";
      out.push({ text: escapeOf(ch), escaped: true });
    } else {
      run += ch;
    }
  }
  if (run) out.push({ text: run, escaped: false });
  return out;
}

/** The whole text with every hidden character escaped. */
export const escaped = (text: string, keep = "") =>
  pieces(text, keep)
    .map((p) => p.text)
    .join("");

/** The arguments as JSON indented by 2 spaces; absent arguments are an empty object. */
export const argumentsJson = (args: unknown) => JSON.stringify(args ?? {}, null, 2) ?? "null";

// What each gated file tool does at the places it is given. A move changes
// both ends, and the gate's list does not say which end is which.
const VERBS: Record<string, string> = {
  read_file: "Reads",
  read_text_file: "Reads",
  read_media_file: "Reads",
  read_multiple_files: "Reads",
  write_file: "Writes",
  edit_file: "Edits",
  create_directory: "Creates",
  list_directory: "Lists",
  list_directory_with_sizes: "Lists",
  directory_tree: "Lists",
  search_files: "Searches",
  get_file_info: "Inspects",
  move_file: "Changes",
};

/** One line above the arguments: the verb and the place, as the gate resolved it. */
export interface Target {
  verb: string;
  path: string;
}

/** The places a file tool's call touches, from the request's `paths`; none for other tools. */
export function targetsOf(tool: string, paths: unknown): Target[] {
  if (!Object.hasOwn(VERBS, tool) || !Array.isArray(paths)) return [];
  return paths.filter((p): p is string => typeof p === "string").map((path) => ({ verb: VERBS[tool], path }));
}
