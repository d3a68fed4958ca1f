import { describe, expect, it } from "vitest";
import { act, renderHook, waitFor } from "@testing-library/react";
import { useStoredKeys } from "./useStoredKeys";

describe("the stored keys the settings panel and the wizard share", () => {
  it("reads the three, stores a typed key (the field empties), keeps it typed when storing fails, removes one", async () => {
    const fake = createFakeBridge({ keys: { anthropic: true } });
    window.quillark = fake.api;
    const { result } = renderHook(() => useStoredKeys());
    expect(result.current.stored).toEqual({ openai: false, anthropic: false, openrouter: false });
    await act(() => result.current.refresh());
    expect(result.current.stored).toEqual({ openai: false, anthropic: true, openrouter: false });

    act(() => result.current.setInput("openai", " sk-1 "));
    expect(result.current.inputs.openai).toBe(" sk-1 ");
    await act(() => result.current.store("openai", "sk-1"));
    expect(fake.callsOf("set_api_key").map((c) => c.args)).toEqual([{ provider: "openai", key: "sk-1" }]);
    expect(result.current.inputs.openai).toBe("");
    expect(result.current.stored.openai).toBe(true);

    fake.setHandler("set_api_key", () => Promise.reject("no Secret Service"));
    act(() => result.current.setInput("openrouter", "sk-or"));
    await act(() => expect(result.current.store("openrouter", "sk-or")).rejects.toBeDefined());
    expect(result.current.inputs.openrouter).toBe("sk-or");
    expect(result.current.stored.openrouter).toBe(false);

    await act(() => result.current.remove("anthropic"));
    expect(fake.callsOf("remove_api_key").map((c) => c.args)).toEqual([{ provider: "anthropic" }]);
    await waitFor(() => expect(result.current.stored.anthropic).toBe(false));
  });

  it("counts a read that fails as no key", async () => {
    const fake = createFakeBridge({ keys: { openai: true } });
    fake.setHandler("has_api_key_cmd", (a) => (a.provider === "openai" ? Promise.reject("keyring locked") : false));
    window.quillark = fake.api;
    const { result } = renderHook(() => useStoredKeys());
    await act(() => result.current.refresh());
    expect(result.current.stored).toEqual({ openai: false, anthropic: false, openrouter: false });
  });
});
