import { describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import { InstalledModelSelect, ModelChips, MODEL_CHIPS, OllamaStatusBox, useOllamaStatus } from ".";

function withFake(scenario = {}) {
  const fake = createFakeBridge(scenario);
  window.quillark = fake.api;
  return fake;
}

describe("OllamaStatusBox", () => {
  it.each([
    [{ checking: true, status: null }, "Checking Ollama…"],
    [{ checking: false, status: { running: true, models: ["llama3.1"] } }, "Ollama running (1 model)"],
    [{ checking: false, status: { running: true, models: ["a", "b"] } }, "Ollama running (2 models)"],
    [{ checking: false, status: { running: true, models: [] } }, "Ollama running (0 models)"],
    [
      { checking: false, status: { running: false, models: [] } },
      "Ollama not detected at http://127.0.0.1:9. Install it from https://ollama.com, then start it with ollama serve.",
    ],
    [
      { checking: false, status: null },
      "Ollama not detected at http://127.0.0.1:9. Install it from https://ollama.com, then start it with ollama serve.",
    ],
  ])("%j", (props, text) => {
    render(<OllamaStatusBox {...props} baseUrl="http://127.0.0.1:9" />);
    expect(screen.getByTestId("ollama-status")).toHaveTextContent(text);
  });
});

describe("InstalledModelSelect and ModelChips", () => {
  it("lists installed models with the tools mark and holds only an installed value", () => {
    const onChange = vi.fn();
    const { rerender } = render(<InstalledModelSelect models={["llama3.1:8b", "gemma2"]} value="gemma2" onChange={onChange} />);
    const select = screen.getByRole("combobox", { name: "Installed model" }) as HTMLSelectElement;
    expect([...select.options].map((o) => [o.value, o.textContent])).toEqual([
      ["", "Select installed model…"],
      ["llama3.1:8b", "llama3.1:8b · tools ✓"],
      ["gemma2", "gemma2"],
    ]);
    expect(select.value).toBe("gemma2");
    fireEvent.change(select, { target: { value: "llama3.1:8b" } });
    expect(onChange).toHaveBeenCalledWith("llama3.1:8b");
    rerender(<InstalledModelSelect models={["llama3.1:8b", "gemma2"]} value="qwen2.5" onChange={onChange} />);
    expect(select.value).toBe("");
  });

  it("highlights the chip equal to the model and picks by id", () => {
    const onPick = vi.fn();
    render(<ModelChips chips={MODEL_CHIPS.anthropic} value="claude-haiku-3-5" onPick={onPick} />);
    expect(screen.getByRole("button", { name: "Claude Haiku 3.5" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByRole("button", { name: "Claude Sonnet 4.5" })).toHaveAttribute("aria-pressed", "false");
    fireEvent.click(screen.getByRole("button", { name: "Claude Opus 4.5" }));
    expect(onPick).toHaveBeenCalledWith("claude-opus-4-5");
  });
});

describe("useOllamaStatus", () => {
  it("reads at once and on each address change; a failure counts as not running; the newest read is shown", async () => {
    const fake = withFake({ ollama: { running: true, models: ["llama3.1"] } });
    const { result, rerender } = renderHook(({ url, on }) => useOllamaStatus(url, on), {
      initialProps: { url: "http://a", on: false },
    });
    expect(fake.callsOf("ollama_status")).toHaveLength(0);
    rerender({ url: "http://a", on: true });
    await waitFor(() => expect(result.current.status).toEqual({ running: true, models: ["llama3.1"] }));
    expect(result.current.checking).toBe(false);

    fake.hold("ollama_status");
    rerender({ url: "http://b", on: true });
    rerender({ url: "http://c", on: true });
    expect(result.current.checking).toBe(true);
    expect(fake.callsOf("ollama_status").slice(-2).map((c) => c.args)).toEqual([{ baseUrl: "http://b" }, { baseUrl: "http://c" }]);
    await act(async () => fake.release("ollama_status", { value: { running: true, models: [] } }));
    expect(result.current.checking).toBe(true);
    await act(async () => fake.release("ollama_status", { error: "connection refused" }));
    expect(result.current.status).toEqual({ running: false, models: [] });
    expect(result.current.checking).toBe(false);
  });

  it("never shows a reply for an address typed earlier, whenever it arrives", async () => {
    withFake();
    const pending = new Map<string, (v: unknown) => void>();
    window.quillark!.invoke = (_cmd: string, args?: Record<string, unknown>) =>
      new Promise((resolve) => pending.set(String(args?.baseUrl), resolve));
    const { result, rerender } = renderHook(({ url }) => useOllamaStatus(url, true), {
      initialProps: { url: "http://127.0.0.1:1" },
    });
    rerender({ url: "http://127.0.0.1:11434" });
    await act(async () => pending.get("http://127.0.0.1:11434")!({ running: true, models: ["llama3.1"] }));
    expect(result.current.status).toEqual({ running: true, models: ["llama3.1"] });
    expect(result.current.checking).toBe(true);
    await act(async () => pending.get("http://127.0.0.1:1")!({ running: false, models: [] }));
    expect(result.current.status).toEqual({ running: true, models: ["llama3.1"] });
    expect(result.current.checking).toBe(false);
  });

  it("shows a late reply that finds the server running at the newest address", async () => {
    withFake();
    const pending: ((v: unknown) => void)[] = [];
    window.quillark!.invoke = () => new Promise((resolve) => pending.push(resolve));
    const { result } = renderHook(() => useOllamaStatus("http://127.0.0.1:11434", true));
    // The first read is slow; a second one (a re-check) fails before it.
    act(() => result.current.recheck());
    await act(async () => pending[1]({ running: false, models: [] }));
    expect(result.current.status).toEqual({ running: false, models: [] });
    await act(async () => pending[0]({ running: true, models: ["llama3.1"] }));
    expect(result.current.status).toEqual({ running: true, models: ["llama3.1"] });
    // A late failure after a success changes nothing.
    act(() => result.current.recheck());
    act(() => result.current.recheck());
    await act(async () => pending[3]({ running: true, models: ["llama3.1", "qwen3"] }));
    await act(async () => pending[2]({ running: false, models: [] }));
    expect(result.current.status).toEqual({ running: true, models: ["llama3.1", "qwen3"] });
    expect(result.current.checking).toBe(false);
  });

  it("reads a malformed reply as not running", async () => {
    withFake();
    window.quillark!.invoke = () => Promise.resolve({ running: "yes", models: [1, "x"] });
    const { result } = renderHook(() => useOllamaStatus("http://a", true));
    await waitFor(() => expect(result.current.status).toEqual({ running: false, models: ["x"] }));
  });
});
