// The words of this desktop in the page's texts. Views write their texts as
// the product words them and pass those naming the other desktop's facilities
// through forPlatform(); a build for that desktop swaps this table for an
// empty one. Names of the permission catalogue stay as written and never
// pass through here.

/** [as written, as shown here], applied in order; longer phrases first. */
export const PLATFORM_WORDS: ReadonlyArray<readonly [string, string]> = [
  ["macOS gates", "Your desktop gates"],
  ["approved by macOS", "approved by your desktop"],
  ["macOS keychain", "system keyring"],
  ["your keychain", "your system keyring"],
  ["System Settings", "system settings"],
  ["for macOS", "for Linux"],
  ["Finder", "file manager"],
  ["⌘⇧Space", "Ctrl+Shift+Space"],
  ["Cmd+Shift+Space", "Ctrl+Shift+Space"],
  ["Cmd+", "Ctrl+"],
  ["⌘ ↵", "Ctrl ↵"],
  ["⌘", "Ctrl"],
];

/** This desktop's system, where a text names it ("Not needed on Linux"). */
export const SYSTEM_NAME = "Linux";

/** The text with every phrase of the table replaced by this desktop's word. */
export function forPlatform(text: string): string {
  let out = text;
  for (const [from, to] of PLATFORM_WORDS) out = out.split(from).join(to);
  return out;
}
