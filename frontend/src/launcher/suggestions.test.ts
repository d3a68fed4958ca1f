import { describe, expect, it } from "vitest";
import { Chromium, Package, Settings, Video } from "lucide-react";
import { DEFAULT_SUGGESTIONS, SAMPLE_COMMANDS, iconForApp } from "./commands";
import { buildSuggestions } from "./suggestions";

describe("command table", () => {
  it("has 103 rows with the three late rows after the Habits rows", () => {
    expect(SAMPLE_COMMANDS).toHaveLength(103);
    const i = SAMPLE_COMMANDS.findIndex((c) => c.command === "Show my exercise streak");
    expect(SAMPLE_COMMANDS.slice(i + 1, i + 4).map((c) => c.category)).toEqual(["Notes", "Tasks", "Focus"]);
    expect(SAMPLE_COMMANDS[i + 4].category).toBe("Quick Notes");
  });

  it("gives 30 default suggestions ending with the first System row", () => {
    expect(DEFAULT_SUGGESTIONS).toHaveLength(30);
    expect(DEFAULT_SUGGESTIONS[29]).toMatchObject({ label: "Do Not Disturb on", prompt: "Enable focus mode", category: "System" });
    expect(DEFAULT_SUGGESTIONS.some((s) => s.label === "Search productivity notes")).toBe(false);
  });

  it.each([
    ["Google Chrome", Chromium],
    ["System Settings", Settings],
    ["FaceTime", Video],
    ["Blender", Package],
  ])("icon for %s", (name, icon) => expect(iconForApp(name)).toBe(icon));
});

describe("buildSuggestions", () => {
  const all = ["Safari", "Music", "Musescore", "Notes"];
  const running = ["Music"];

  it("offers running apps to quit in quit mode", () => {
    const r = buildSuggestions("quit mus", false, all, running, []);
    expect(r.items.map((i) => [i.label, i.prompt, i.isRunning])).toEqual([["Music", "Quit Music", true]]);
    expect(r.open).toBe(true);
  });

  it("offers installed apps to open", () => {
    const r = buildSuggestions("open mus", false, all, running, []);
    expect(r.items.map((i) => i.prompt)).toEqual(["Open Music", "Open Musescore"]);
    expect(r.items[0].category).toBe("App");
  });

  it("keeps the list closed while an answer is shown", () => {
    expect(buildSuggestions("open mus", true, all, running, []).open).toBe(false);
  });

  it("hides the list for mail prompts", () => {
    const r = buildSuggestions("check mail now", false, all, running, []);
    expect(r.open).toBe(false);
    expect(r.refit).toBe(false);
  });

  it.each([
    { name: "a verb and a long run of blanks before the name", prompt: `open${" ".repeat(50_000)}MUS`, want: ["Open Music", "Open Musescore"] },
    { name: "a long prompt", prompt: "open mus ".repeat(12_000), want: [] },
    { name: "a long mail prompt", prompt: `  CHECK MAIL ${"x".repeat(100_000)}`, want: [], refit: false },
  ])("matches the same way for $name", ({ prompt, want, refit = true }) => {
    const r = buildSuggestions(prompt, false, all, running, []);
    expect(r.items.map((i) => i.prompt)).toEqual(want);
    expect(r.refit).toBe(refit);
  });

  it("filters the defaults by label, category and prompt", () => {
    const r = buildSuggestions("remind", false, [], [], []);
    expect(r.items.length).toBeGreaterThan(0);
    expect(r.items.every((i) => `${i.label} ${i.category} ${i.prompt}`.toLowerCase().includes("remind"))).toBe(true);
    expect(buildSuggestions("zzzz", false, [], [], []).open).toBe(false);
  });

  it("goes back to the defaults, closed, for a blank prompt", () => {
    const r = buildSuggestions("   ", false, all, running, []);
    expect(r.items).toBe(DEFAULT_SUGGESTIONS);
    expect(r.open).toBe(false);
  });

  it("caps app matches at 8", () => {
    const many = Array.from({ length: 12 }, (_, i) => `App ${i}`);
    expect(buildSuggestions("app", false, many, [], []).items).toHaveLength(8);
  });
});
