import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, renderHook } from "@testing-library/react";
import { obtainCounter, onceCounter, roughCount, workerCounter, type Counter } from "./counter";
import type { CountReply, CountRequest } from "./countProtocol";
import { formatCost, inputCostUsd } from "./prices";
import { useTokenEstimate } from "./useTokenEstimate";

let fake: ReturnType<typeof createFakeBridge>;

function useSettings(provider: string, model: string) {
  fake.setHandler("get_settings", () => ({ provider, model, ollamaBaseUrl: "http://localhost:11434" }));
}

// Lets the settled promises run on: the count passes the worker's message and its reply.
async function flush() {
  await act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
}

function deferredCounter() {
  let resolve: (c: Counter) => void = () => {};
  const promise = new Promise<Counter>((r) => (resolve = r));
  return { obtain: () => promise, resolve };
}

beforeAll(async () => {
  // The real tokenizer chunk, loaded (by the stand-in worker) before timers are faked.
  await (await obtainCounter())("warm up");
});
beforeEach(() => {
  vi.useFakeTimers();
  fake = createFakeBridge({});
  window.quillark = fake.api;
  useSettings("openai", "gpt-4o-mini");
});
afterEach(() => vi.useRealTimers());

describe("counts", () => {
  it("shows the rough count at once and the exact count after the pause", async () => {
    const { result } = renderHook(() => useTokenEstimate("hello world"));
    expect(result.current.tokens).toBe(3);
    act(() => void vi.advanceTimersByTime(249));
    expect(result.current.tokens).toBe(3);
    act(() => void vi.advanceTimersByTime(1));
    await flush();
    expect(result.current.tokens).toBe(2);
  });

  it.each([
    { text: "", rough: 0 },
    { text: "abcd", rough: 1 },
    { text: "abcde", rough: 2 },
    { text: "   ", rough: 1 },
  ])("rough count of $text.length units is $rough", ({ text, rough }) => {
    expect(roughCount(text)).toBe(rough);
    const { result } = renderHook(() => useTokenEstimate(text));
    expect(result.current.tokens).toBe(rough);
  });

  it("an empty text is 0 and asks for no count", async () => {
    const obtain = vi.fn(obtainCounter);
    const { result } = renderHook(() => useTokenEstimate("", 250, 0, obtain));
    act(() => void vi.advanceTimersByTime(1000));
    await flush();
    expect(result.current.tokens).toBe(0);
    expect(obtain).not.toHaveBeenCalled();
  });

  it("typing again restarts the pause and a late count for an older text is discarded", async () => {
    const slow = deferredCounter();
    const { result, rerender } = renderHook(({ text }) => useTokenEstimate(text, 250, 0, slow.obtain), {
      initialProps: { text: "first text" },
    });
    act(() => void vi.advanceTimersByTime(250)); // the count for "first text" is under way
    rerender({ text: "second, longer text" });
    expect(result.current.tokens).toBe(roughCount("second, longer text"));
    act(() => slow.resolve(() => 99));
    await flush();
    expect(result.current.tokens).toBe(roughCount("second, longer text"));
    act(() => void vi.advanceTimersByTime(250));
    await flush();
    expect(result.current.tokens).toBe(99);
  });

  it("a text the tokenizer refuses keeps its rough count", async () => {
    const text = "a <|endoftext|> b";
    const { result } = renderHook(() => useTokenEstimate(text));
    act(() => void vi.advanceTimersByTime(250));
    await flush();
    expect(result.current.tokens).toBe(roughCount(text));
  });

  it("a tokenizer that cannot load leaves the rough count for good, loaded once", async () => {
    const load = vi.fn(() => Promise.reject(new Error("chunk failed")));
    const obtain = onceCounter(load);
    const { result, rerender } = renderHook(({ text }) => useTokenEstimate(text, 250, 0, obtain), {
      initialProps: { text: "hello world" },
    });
    for (const text of ["hello world", "hello again, world"]) {
      rerender({ text });
      act(() => void vi.advanceTimersByTime(250));
      await flush();
      expect(result.current.tokens).toBe(roughCount(text));
    }
    expect(load).toHaveBeenCalledTimes(1);
  });
});

describe("the counting worker", () => {
  // A stand-in worker: what the page posts, and replies the test sends back.
  function stubWorker() {
    const posted: CountRequest[] = [];
    const w = { onmessage: null, onerror: null, postMessage: (m: CountRequest) => posted.push(m), terminate() {} } as unknown as Worker;
    const reply = (r: CountReply) => w.onmessage!({ data: r } as MessageEvent);
    return { w, posted, reply };
  }

  it("counts through messages: each reply goes to its own request, an error reply keeps the rough count", async () => {
    const s = stubWorker();
    const count = await workerCounter(() => s.w);
    const a = count("first");
    const b = count("second");
    expect(s.posted).toEqual([{ id: 1, text: "first" }, { id: 2, text: "second" }]);
    s.reply({ id: 2, tokens: 7 });
    s.reply({ id: 1, error: "Disallowed special token" });
    s.reply({ id: 99, tokens: 1 }); // no such request: dropped
    await expect(b).resolves.toBe(7);
    await expect(a).rejects.toThrow("Disallowed special token");
  });

  it("a worker that fails rejects the open counts and every later one", async () => {
    const s = stubWorker();
    const count = await workerCounter(() => s.w);
    const open = count("waiting");
    s.w.onerror!({ message: "Failed to load the worker script" } as ErrorEvent);
    await expect(open).rejects.toThrow("Failed to load the worker script");
    await expect(Promise.resolve(count("later"))).rejects.toThrow("Failed to load the worker script");
    expect(s.posted).toHaveLength(1);
  });

  it("a worker that cannot be made leaves the rough count", async () => {
    const obtain = onceCounter(() => workerCounter(() => { throw new Error("no workers here"); }));
    const count = await obtain();
    expect(count("abcdefgh")).toBe(2);
  });
});

describe("cost", () => {
  it.each([
    { provider: "openai", model: "gpt-4o-mini", tokens: 1000, shown: "<$0.01" },
    { provider: "openai", model: "gpt-4o", tokens: 20000, shown: "$0.05" },
    { provider: "openai", model: "gpt-4-turbo", tokens: 1_000_000, shown: "$10.00" },
  ])("$model, $tokens tokens: $shown", ({ provider, model, tokens, shown }) => {
    expect(formatCost(inputCostUsd(provider, model, tokens)!)).toBe(shown);
  });

  it.each([
    { provider: "anthropic", model: "gpt-4o" },
    { provider: "openai", model: "gpt-5-unknown" },
    { provider: "openai", model: "" },
    { provider: "openai", model: "constructor" },
  ])("no price for $provider / $model", ({ provider, model }) => {
    expect(inputCostUsd(provider, model, 1000)).toBeNull();
  });

  it("prices the count with the model read from the settings, and again after the epoch moves", async () => {
    const fixed = () => Promise.resolve<Counter>(() => 20000);
    const { result, rerender } = renderHook(({ epoch }) => useTokenEstimate("some prompt", 250, epoch, fixed), {
      initialProps: { epoch: 0 },
    });
    expect(result.current.costUsd).toBeNull(); // "openai" with no model until the reply
    await flush();
    act(() => void vi.advanceTimersByTime(250));
    await flush();
    expect(result.current.costUsd).toBeCloseTo(0.003);

    useSettings("openai", "gpt-4o");
    rerender({ epoch: 1 });
    await flush();
    expect(fake.callsOf("get_settings")).toHaveLength(2);
    expect(formatCost(result.current.costUsd!)).toBe("$0.05");

    useSettings("ollama", "llama3.2");
    rerender({ epoch: 2 });
    await flush();
    expect(result.current.costUsd).toBeNull();
  });

  it("a failing settings read shows no cost", async () => {
    fake.setHandler("get_settings", () => Promise.reject("Failed to read settings"));
    const { result } = renderHook(() => useTokenEstimate("hello world", 250, 0, () => Promise.resolve(() => 1000)));
    act(() => void vi.advanceTimersByTime(250));
    await flush();
    expect(result.current.tokens).toBe(1000);
    expect(result.current.costUsd).toBeNull();
  });
});
