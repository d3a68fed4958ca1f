import { act, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { usePromptRun } from "./usePromptRun";

function setup(scenario: Parameters<typeof createFakeBridge>[0] = {}) {
  const fake = createFakeBridge(scenario);
  window.quillark = fake.api;
  const hooks = { onStart: vi.fn(), onAnswer: vi.fn() };
  const { result } = renderHook(() => usePromptRun());
  return { fake, hooks, result };
}

describe("usePromptRun", () => {
  it("runs a prompt: steps while it runs (final dropped), then the answer and the recorded steps", async () => {
    const { fake, hooks, result } = setup({
      answers: { "list files": "Here" },
      recordedSteps: [{ action: "list_directory", params: {} }],
    });
    fake.hold("send_prompt");
    act(() => void result.current.runAgent("list files", hooks));
    expect(result.current.running).toBe(true);
    expect(result.current.isRunning()).toBe(true);
    expect(hooks.onStart).toHaveBeenCalledWith("agent");
    act(() => {
      fake.emit("agent-step", { step: 1, kind: "tool_call", tool: "list_directory", summary: "{}" });
      fake.emit("agent-step", { step: 2, kind: "final", summary: "Here" });
      fake.emit("agent-step", null);
    });
    expect(result.current.steps.map((s) => s.kind)).toEqual(["tool_call"]);
    await act(async () => fake.release("send_prompt"));
    await waitFor(() => expect(result.current.running).toBe(false));
    expect(result.current.answer).toBe("Here");
    expect(hooks.onAnswer).toHaveBeenCalledWith("Here");
    expect(result.current.recordedSteps).toEqual([{ action: "list_directory", params: {} }]);
    act(() => result.current.clear());
    expect([result.current.answer, result.current.steps, result.current.recordedSteps]).toEqual(["", [], []]);
  });

  it("classifies a failure and retries the last prompt; a launch or replay failure is the answer", async () => {
    const { fake, hooks, result } = setup({ answers: { "do it": { error: "Tool 'x' failed: boom" } } });
    await act(() => result.current.runAgent("do it", hooks));
    expect(result.current.error?.message).toBe("A tool failed: Tool 'x' failed: boom");
    await act(async () => result.current.retry(hooks));
    await waitFor(() => expect(fake.callsOf("send_prompt")).toHaveLength(2));
    expect(fake.callsOf("send_prompt")[1].args).toEqual({ prompt: "do it" });

    fake.setHandler("open_application", () => Promise.reject("❌ Failed to open Nope: gone"));
    await act(() => result.current.openApplication("Nope", hooks));
    expect(result.current.answer).toBe("Error: ❌ Failed to open Nope: gone");
    await act(() => result.current.replay("do it"));
    expect(result.current.answer).toBe("Error: Tool 'x' failed: boom");
  });

  it("a replay or a new run clears the error card of the run before", async () => {
    const { fake, hooks, result } = setup({ answers: { "do it": { error: "Tool 'x' failed: boom" }, again: "Fresh." } });
    for (const next of [() => result.current.replay("again"), () => result.current.runAgent("again", hooks)]) {
      await act(() => result.current.runAgent("do it", hooks));
      expect(result.current.error).not.toBeNull();
      fake.hold("send_prompt");
      act(() => void next());
      expect(result.current.error).toBeNull();
      await act(async () => fake.release("send_prompt"));
      await waitFor(() => expect(result.current.answer).toBe("Fresh."));
      expect(result.current.error).toBeNull();
    }
  });

  it("starts no second run while one is going", async () => {
    const { fake, hooks, result } = setup();
    fake.hold("send_prompt");
    act(() => void result.current.runAgent("one", hooks));
    act(() => result.current.retry(hooks));
    expect(fake.callsOf("send_prompt")).toHaveLength(1);
    await act(async () => fake.release("send_prompt"));
    await waitFor(() => expect(result.current.answer).toBe("Done."));
  });
});
