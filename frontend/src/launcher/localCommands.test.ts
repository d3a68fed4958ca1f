import { describe, expect, it } from "vitest";
import { matchLocalCommand, notesAnswer, rememberedAnswer } from "./localCommands";
import { parseIconMapping, parseInstalledApps, parseRunningApps } from "./appLists";

describe("matchLocalCommand", () => {
  const apps = ["Safari", "Notes"];
  const cases = [
    { name: "remember with blanks", input: "remember   buy milk", want: { kind: "remember", note: "buy milk" } },
    { name: "remember alone", input: "remember", want: null },
    { name: "recall prefix", input: "Recall everything", want: { kind: "recall" } },
    { name: "my notes", input: "My notes please", want: { kind: "recall" } },
    { name: "forget", input: "FORGET ALL", want: { kind: "forget" } },
    { name: "app in other case", input: "safari", want: { kind: "open", appName: "Safari" } },
    { name: "app prefix", input: "safari please", want: null },
    { name: "agent", input: "what time is it", want: null },
  ];
  for (const c of cases) it(c.name, () => expect(matchLocalCommand(c.input, apps)).toEqual(c.want));
});

describe("note answers", () => {
  it("counts notes", () => {
    expect(rememberedAnswer("buy milk", 1)).toBe('Remembered: "buy milk"\n\nYou now have 1 quick note.');
    expect(rememberedAnswer("x", 2)).toBe('Remembered: "x"\n\nYou now have 2 quick notes.');
  });
  it("lists notes", () => {
    expect(notesAnswer([])).toBe('You haven\'t remembered anything yet.\n\nTry: "remember to be happy"');
    expect(notesAnswer(["a", "b"])).toBe('Your Quick Notes (2):\n\n1. a\n2. b\n\n_Tip: Say "forget all" to clear notes_');
  });
});

describe("application lists from answers", () => {
  it("keeps only names", () => {
    expect(parseInstalledApps("1. Safari\n- Notes\nTotal: 2\n**Apps**")).toEqual(["Safari", "Notes"]);
    expect(parseInstalledApps("```\n• Xcode\n2) Go\nUse the tool to\n")).toEqual(["Xcode"]);
    expect(parseRunningApps("Here are the running apps:\n- Music\n* Finder\n3 more running")).toEqual(["Music", "Finder"]);
  });
  it("finds the mapping object inside prose", () => {
    expect(parseIconMapping('Sure! {"Muzyka": "Music"} hope it helps')).toEqual({ Muzyka: "Music" });
    expect(parseIconMapping("no braces here")).toEqual({});
    expect(() => parseIconMapping("{not json}")).toThrow();
    expect(Object.keys(parseIconMapping('{"__proto__": "x"}'))).toEqual(["__proto__"]);
  });
});
