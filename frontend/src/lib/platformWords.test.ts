import { describe, expect, it } from "vitest";
import { forPlatform } from "./platformWords";

describe("forPlatform", () => {
  it.each([
    ["Stored securely in your macOS keychain — never written to settings.", "Stored securely in your system keyring — never written to settings."],
    ["Get your key at x. Stored securely in your keychain.", "Get your key at x. Stored securely in your system keyring."],
    ["quillARK is an AI-powered launcher for macOS. Ask", "quillARK is an AI-powered launcher for Linux. Ask"],
    ["Open System Settings", "Open system settings"],
    [
      "macOS gates app and computer control behind privacy permissions. You can change them anytime in System Settings.",
      "Your desktop gates app and computer control behind privacy permissions. You can change them anytime in system settings.",
    ],
    ["is approved by macOS the first time it’s used", "is approved by your desktop the first time it’s used"],
    ["⌘ ↵", "Ctrl ↵"],
    ["Hide (Cmd+Shift+Space to reopen)", "Hide (Ctrl+Shift+Space to reopen)"],
    ["press ⌘⇧Space", "press Ctrl+Shift+Space"],
    ["Copy command (Cmd+C)", "Copy command (Ctrl+C)"],
    ["↑↓ Navigate • Enter Use • Cmd+C Copy • Tab Cycle • ESC Close", "↑↓ Navigate • Enter Use • Ctrl+C Copy • Tab Cycle • ESC Close"],
    ["the file is revealed in Finder", "the file is revealed in file manager"],
    ["nothing to replace here", "nothing to replace here"],
  ])("%s", (from, to) => expect(forPlatform(from)).toBe(to));
});
