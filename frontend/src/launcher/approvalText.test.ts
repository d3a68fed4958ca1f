import { describe, expect, it } from "vitest";
import { argumentsJson, escaped, pieces, targetsOf } from "./approvalText";

describe("escaped", () => {
  it.each([
    ["bidi override", "invoice\u202Efdp.sh", "invoice\\u202Efdp.sh"],
    ["every bidi embedding and override", "\u202A\u202B\u202C\u202D\u202E", "\\u202A\\u202B\\u202C\\u202D\\u202E"],
    ["bidi isolates", "a\u2066b\u2067c\u2068d\u2069", "a\\u2066b\\u2067c\\u2068d\\u2069"],
    ["marks", "a\u200Eb\u200Fc\u061Cd", "a\\u200Eb\\u200Fc\\u061Cd"],
    ["zero-width characters", "a\u200Bb\u200Cc\u200Dd\u2060e\uFEFF", "a\\u200Bb\\u200Cc\\u200Dd\\u2060e\\uFEFF"],
    ["soft hyphen", "pass\u00ADwd", "pass\\u00ADwd"],
    ["controls", "a\u0000b\u0007c\u001Bd\u007Fe\u0085f\u009B", "a\\u0000b\\u0007c\\u001Bd\\u007Fe\\u0085f\\u009B"],
    ["line breaks and tabs", "a\nb\rc\td", "a\\u000Ab\\u000Dc\\u0009d"],
    ["line and paragraph separators", "a\u2028b\u2029c", "a\\u2028b\\u2029c"],
    ["spaces other than the plain one", "a\u00A0b\u2007c\u3000d", "a\\u00A0b\\u2007c\\u3000d"],
    ["blank fillers", "a\u3164b\u115Fc\uFFA0d\u034Fe", "a\\u3164b\\u115Fc\\uFFA0d\\u034Fe"],
    ["variation selectors", "a\uFE0Fb\u{E0100}c", "a\\uFE0Fb\\u{E0100}c"],
    ["tag characters beyond the basic plane", "ok\u{E0041}\u{E007F}", "ok\\u{E0041}\\u{E007F}"],
    ["a lone surrogate", "a\uD800b", "a\\uD800b"],
    ["private use", "a\uE000b", "a\\uE000b"],
    ["unassigned", "a\u0378b", "a\\u0378b"],
    ["plain text and visible Unicode stay", "~/Dokumente/Straße 1/日本語 ✓ 🙂.txt", "~/Dokumente/Straße 1/日本語 ✓ 🙂.txt"],
    ["markup stays text", "<b>**x**</b>", "<b>**x**</b>"],
  ])("%s", (_, text, shown) => {
    expect(escaped(text)).toBe(shown);
  });

  it("keeps the characters asked for: the line breaks of pretty-printed JSON", () => {
    expect(escaped("{\n  \"a\": \"\u202E\"\n}", "\n")).toBe("{\n  \"a\": \"\\u202E\"\n}");
  });

  it("marks each escape as one piece, apart from the plain runs", () => {
    expect(pieces("ab\u202E\u200Bcd")).toEqual([
      { text: "ab", escaped: false },
      { text: "\\u202E", escaped: true },
      { text: "\\u200B", escaped: true },
      { text: "cd", escaped: false },
    ]);
    expect(pieces("")).toEqual([]);
  });
});

describe("argumentsJson", () => {
  it("indents by 2 spaces and shows absent arguments as an empty object", () => {
    expect(argumentsJson({ a: 1, b: { c: "x" } })).toBe('{\n  "a": 1,\n  "b": {\n    "c": "x"\n  }\n}');
    expect(argumentsJson(undefined)).toBe("{}");
    expect(argumentsJson(null)).toBe("{}");
    expect(argumentsJson([1])).toBe("[\n  1\n]");
  });
});

describe("targetsOf", () => {
  it.each([
    ["read_file", "Reads"],
    ["read_text_file", "Reads"],
    ["read_media_file", "Reads"],
    ["read_multiple_files", "Reads"],
    ["write_file", "Writes"],
    ["edit_file", "Edits"],
    ["create_directory", "Creates"],
    ["list_directory", "Lists"],
    ["list_directory_with_sizes", "Lists"],
    ["directory_tree", "Lists"],
    ["search_files", "Searches"],
    ["get_file_info", "Inspects"],
    ["move_file", "Changes"],
  ])("%s: %s", (tool, verb) => {
    expect(targetsOf(tool, ["/home/u/a", "/home/u/b"])).toEqual([
      { verb, path: "/home/u/a" },
      { verb, path: "/home/u/b" },
    ]);
  });

  it("names nothing for other tools or without a list of texts", () => {
    expect(targetsOf("echo", ["/home/u/a"])).toEqual([]);
    expect(targetsOf("toString", ["/home/u/a"])).toEqual([]);
    expect(targetsOf("write_file", undefined)).toEqual([]);
    expect(targetsOf("write_file", "/home/u/a")).toEqual([]);
    expect(targetsOf("write_file", [1, null, "/home/u/a", { p: 1 }])).toEqual([{ verb: "Writes", path: "/home/u/a" }]);
  });
});
