import { describe, expect, it, vi } from "vitest";
import { BridgeError, errorText, invoke, listen } from "./bridge";

describe("bridge", () => {
  it("passes arguments through and turns rejections into BridgeError with the text unchanged", async () => {
    const fake = createFakeBridge({});
    fake.setHandler("list_runs", () => Promise.reject("Database is locked"));
    window.quillark = fake.api;
    const e = await invoke("list_runs", { limit: 2 }).catch((x: unknown) => x);
    expect(e).toBeInstanceOf(BridgeError);
    expect(errorText(e)).toBe("Database is locked");
    expect(fake.calls[0]).toEqual({ cmd: "list_runs", args: { limit: 2 } });
  });

  it("stops a listener once, however often asked", () => {
    const fake = createFakeBridge({});
    window.quillark = fake.api;
    const got: unknown[] = [];
    const stop = listen("agent-step", (p) => got.push(p));
    fake.emit("agent-step", 1);
    stop();
    stop();
    fake.emit("agent-step", 2);
    expect(got).toEqual([1]);
    expect(fake.listenerCount("agent-step")).toBe(0);
  });

  it("rejects invocations without a shell and delivers no events", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(invoke("get_notes")).rejects.toThrow("The desktop shell is not available");
    const stop = listen("new-session", () => {});
    expect(() => stop()).not.toThrow();
    expect(log).toHaveBeenCalled();
    log.mockRestore();
  });
});
