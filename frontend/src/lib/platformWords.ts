// The desktop's own words for the few texts that name one platform's keys or
// facilities. Components take them from here, never spell them out, so another
// platform's build swaps this one table.
export const platformWords = {
  /** The window toggle shortcut as the user presses it. */
  toggleShortcut: "Ctrl+Shift+Space",
  /** The prompt field's hint for the keys that run the prompt. */
  runKeys: "Ctrl ↵",
} as const;
