import { describe, expect, it } from "vitest";
import { classifyError, isBudgetAnswer } from "./errors";
import { BridgeError } from "../bridge";

const KEY = "Couldn't reach the AI provider. Check your API key in Settings.";
const REACH = "Couldn't reach the AI provider. Check your connection and settings.";
const UNKNOWN = "Something went wrong. You can retry your last request.";

describe("classifyError", () => {
  const cases: Array<{ name: string; input: unknown; category: string; message: string }> = [
    { name: "missing key", input: "No OpenAI API key configured. Add one in Settings → Provider.", category: "provider", message: KEY },
    { name: "401 beats budget", input: "HTTP 401 and budget", category: "provider", message: KEY },
    { name: "unauthorized", input: "Unauthorized", category: "provider", message: KEY },
    { name: "ollama", input: "Ollama error: model not found", category: "provider", message: REACH },
    { name: "refused", input: "connection refused", category: "provider", message: REACH },
    { name: "no tools", input: "llama2 does not support tools", category: "provider", message: REACH },
    { name: "budget", input: "Over budget", category: "budget", message: "Over budget" },
    { name: "tool failed", input: "tool x failed", category: "tool", message: "A tool failed: tool x failed" },
    { name: "tool error", input: "Tool error: bad path", category: "tool", message: "A tool failed: Tool error: bad path" },
    { name: "tool alone", input: "tool x", category: "unknown", message: UNKNOWN },
    { name: "absent", input: undefined, category: "unknown", message: UNKNOWN },
    { name: "bridge error", input: new BridgeError("tool crashed with error"), category: "tool", message: "A tool failed: tool crashed with error" },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const r = classifyError(c.input);
      expect(r.category).toBe(c.category);
      expect(r.message).toBe(c.message);
    });
  }

  it("cuts a long tool error after 140 characters", () => {
    const long = "tool failed " + "x".repeat(188);
    expect(long).toHaveLength(200);
    expect(classifyError(long).message).toBe("A tool failed: " + long.slice(0, 140) + "…");
    const exact = "tool failed " + "y".repeat(128);
    expect(classifyError(exact).message).toBe("A tool failed: " + exact);
    expect(classifyError(long).raw).toBe(long);
  });

  it("counts characters, not UTF-16 units", () => {
    const text = "tool failed " + "😀".repeat(150);
    const shown = classifyError(text).message.slice("A tool failed: ".length);
    expect(Array.from(shown)).toHaveLength(141);
  });
});

describe("isBudgetAnswer", () => {
  it.each([
    ["Reached the step budget (10) for this task — stopped to avoid runaway cost. Raise it in Settings.", true],
    ["Reached the cost budget (~$0.50) for this task", true],
    ["All done", false],
  ])("%s", (text, want) => expect(isBudgetAnswer(text)).toBe(want));
});
