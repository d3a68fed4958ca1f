// The exact counter: its own chunk (the vocabulary is a few megabytes), so it
// is fetched only when the first exact count is asked for.
import { encode } from "gpt-tokenizer/encoding/o200k_base";

/** Tokens of `text` in the o200k_base encoding; throws on a special-token marker. */
export function countTokens(text: string): number {
  return encode(text).length;
}
