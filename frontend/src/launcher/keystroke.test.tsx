import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { mountLauncher, readyField } from "../testing/render";

// Counts the renders of the header (the launcher's own child) and of the field.
const renders = vi.hoisted(() => ({ header: 0, field: 0 }));
vi.mock("./HeaderBar", async (original) => {
  const real = await original<typeof import("./HeaderBar")>();
  return {
    HeaderBar: (p: Parameters<typeof real.HeaderBar>[0]) => {
      renders.header++;
      return real.HeaderBar(p);
    },
  };
});
vi.mock("./PromptInput", async (original) => {
  const real = await original<typeof import("./PromptInput")>();
  return {
    ...real,
    PromptInput: (p: Parameters<typeof real.PromptInput>[0]) => {
      renders.field++;
      return real.PromptInput(p);
    },
  };
});

describe("a key in the prompt", () => {
  it.each([
    { name: "10 KB", size: 10_000 },
    { name: "100 KB", size: 100_000 },
  ])("is the field's own edit: nothing of the launcher renders, the field included ($name)", async ({ size }) => {
    mountLauncher();
    const field = await readyField();
    const long = "lorem ipsum dolor ".repeat(Math.ceil(size / 18)).slice(0, size);
    fireEvent.change(field, { target: { value: long } });
    await screen.findByTestId("estimate");
    // Whatever the first key set off (the estimate, a refit) has settled.
    await new Promise((r) => setTimeout(r, 400));
    const before = { ...renders };
    const counted = screen.getByTestId("estimate").textContent;
    for (let i = 1; i <= 5; i++) fireEvent.change(field, { target: { value: long + "x".repeat(i) } });
    expect(field.value).toBe(long + "xxxxx");
    expect(renders.field - before.field).toBe(0);
    expect(renders.header - before.header).toBe(0);
    // The estimate follows after the keys' frame, with the last key's rough count.
    expect(screen.getByTestId("estimate").textContent).toBe(counted);
    const rough = `~${Math.ceil((size + 5) / 4).toLocaleString()} tokens`;
    await waitFor(() => expect(screen.getByTestId("estimate").textContent).toContain(rough));
    expect(renders.header - before.header).toBe(0);
  });

  it("reads nothing of the field's selection: not at the key, its release or the selection's change", async () => {
    mountLauncher();
    const field = await readyField();
    fireEvent.change(field, { target: { value: "lorem ipsum ".repeat(1000) } });
    act(() => field.focus());
    expect(document.activeElement).toBe(field);
    const reads = [
      vi.spyOn(HTMLTextAreaElement.prototype, "selectionStart", "get"),
      vi.spyOn(HTMLTextAreaElement.prototype, "selectionEnd", "get"),
    ];
    fireEvent.keyDown(field, { key: "x" });
    fireEvent.change(field, { target: { value: "lorem ipsum ".repeat(1000) + "x" } });
    fireEvent.keyUp(field, { key: "x" });
    fireEvent(document, new Event("selectionchange"));
    expect(reads.map((r) => r.mock.calls.length)).toEqual([0, 0]);
  });

  it("a text set from outside the field is written into it, also the same text again after typing", async () => {
    const fake = mountLauncher();
    const field = await readyField();
    fireEvent.change(field, { target: { value: "half typed" } });
    act(() => fake.emit("new-session", null));
    expect(field.value).toBe("");
    fireEvent.change(field, { target: { value: "again" } });
    act(() => fake.emit("new-session", null));
    expect(field.value).toBe("");
    fireEvent.click(screen.getByRole("button", { name: "Note" }));
    expect(field.value).toBe("remember ");
  });
});

describe("the field's keys", () => {
  it("are handled at the field itself: React's root never needs to see them", async () => {
    // With a React handler on the field, each key made React's root build and
    // dispatch a keyboard event; the field's own listener does the work. Held
    // back between the field and the root, a key still does what it does.
    const fake = mountLauncher({ apps: ["Safari"] });
    const field = await readyField();
    const heldBack = (e: Event) => e.stopPropagation();
    field.parentElement!.addEventListener("keydown", heldBack);
    try {
      fireEvent.change(field, { target: { value: "safari" } });
      fireEvent.keyDown(field, { key: "Enter" });
      await waitFor(() => expect(fake.callsOf("open_application")).toHaveLength(1));
      expect(fake.callsOf("open_application")[0].args).toEqual({ appName: "Safari" });
    } finally {
      field.parentElement!.removeEventListener("keydown", heldBack);
    }
  });
});
