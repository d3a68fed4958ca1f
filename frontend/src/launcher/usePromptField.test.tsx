import { act, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { FIELD_MAX_HEIGHT, FIELD_MIN_HEIGHT, PromptInput } from "./PromptInput";
import { usePromptField } from "./usePromptField";

let field: ReturnType<typeof usePromptField>;
function Field({ busy }: { busy: boolean }) {
  field = usePromptField();
  return <textarea aria-label="Prompt" ref={field.textareaRef} disabled={busy} defaultValue="abc" />;
}

describe("usePromptField", () => {
  it("puts the focus in the field with the caret at the end", () => {
    vi.useFakeTimers();
    window.quillark = createFakeBridge({}).api;
    const { getByRole } = render(<Field busy={false} />);
    const el = getByRole("textbox");
    el.blur();
    act(() => void field.focusAtEnd());
    act(() => void vi.advanceTimersByTime(0));
    expect([document.activeElement, (el as HTMLTextAreaElement).selectionStart]).toEqual([el, 3]);
  });

  it("fits its height to the text within bounds in the next frame, and resets it", async () => {
    window.quillark = createFakeBridge({}).api;
    const { getByRole } = render(<Field busy={false} />);
    const el = getByRole("textbox") as HTMLTextAreaElement;
    // What the browser would lay out: the content's height, and the field's own (its style, or
    // the content's when the style says auto).
    let content = 10_000;
    const own = () => (el.style.height === "auto" || el.style.height === "" ? content : parseInt(el.style.height));
    Object.defineProperty(el, "scrollHeight", { configurable: true, get: () => Math.max(content, own()) });
    Object.defineProperty(el, "clientHeight", { configurable: true, get: own });
    const nextFrame = () => act(() => new Promise<void>((r) => requestAnimationFrame(() => r())));
    el.style.height = `${FIELD_MIN_HEIGHT}px`;
    // Several changes in one frame fit once.
    field.fitHeight();
    field.fitHeight();
    expect(el.style.height).toBe(`${FIELD_MIN_HEIGHT}px`);
    await nextFrame();
    expect(el.style.height).toBe(`${FIELD_MAX_HEIGHT}px`);

    // At its limit with the text still overflowing: nothing is written, so nothing is laid out again.
    const writes: string[] = [];
    const style = el.style;
    const set = Object.getOwnPropertyDescriptor(CSSStyleDeclaration.prototype, "height")?.set;
    Object.defineProperty(style, "height", {
      configurable: true,
      get: () => style.getPropertyValue("height"),
      set: (v: string) => (writes.push(v), set ? set.call(style, v) : style.setProperty("height", v)),
    });
    const setAttribute = el.setAttribute.bind(el);
    el.setAttribute = (name: string, v: string) => (name === "style" && writes.push(v), setAttribute(name, v));
    content = 20_000;
    field.fitHeight();
    await nextFrame();
    expect(writes).toEqual([]);

    // The text fits again: measured afresh, down to what it needs, never under one row.
    for (const [text, want] of [[50, 50], [1, FIELD_MIN_HEIGHT]] as const) {
      content = text;
      field.fitHeight();
      await nextFrame();
      expect(el.style.height).toBe(`${want}px`);
    }
    el.style.height = `${FIELD_MAX_HEIGHT}px`;
    field.resetHeight();
    expect(el.style.height).toBe(`${FIELD_MIN_HEIGHT}px`);
  });
});

describe("the prompt field's style", () => {
  it("is fitted on a field mounted anew, whatever the one before it was given", async () => {
    window.quillark = createFakeBridge({}).api;
    function Host({ n }: { n: number }) {
      field = usePromptField();
      return <textarea key={n} aria-label="Prompt" ref={field.textareaRef} />;
    }
    const laidOut = (el: HTMLElement) => {
      Object.defineProperty(el, "scrollHeight", { configurable: true, get: () => 56 });
      Object.defineProperty(el, "clientHeight", { configurable: true, get: () => FIELD_MIN_HEIGHT });
      return el;
    };
    const nextFrame = () => act(() => new Promise<void>((r) => requestAnimationFrame(() => r())));
    const { getByRole, rerender } = render(<Host n={1} />);
    const first = laidOut(getByRole("textbox"));
    field.fitHeight();
    await nextFrame();
    expect(first.getAttribute("style")).toBe("height: 56px");
    rerender(<Host n={2} />);
    const fresh = laidOut(getByRole("textbox"));
    expect(fresh).not.toBe(first);
    field.fitHeight();
    await nextFrame();
    expect(fresh.getAttribute("style")).toBe("height: 56px");
  });


  it("is written as its attribute, never reached through el.style, as the field is fitted and reset", async () => {
    window.quillark = createFakeBridge({}).api;
    // Who reads `el.style` of a text area (React's style prop does, so does a CSSOM write).
    const read = vi.fn();
    const style = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "style")!;
    const spy = vi.spyOn(HTMLElement.prototype, "style", "get").mockImplementation(function (this: HTMLElement) {
      if (this instanceof HTMLTextAreaElement) read();
      return style.get!.call(this);
    });
    try {
      function Prompt() {
        const f = usePromptField();
        field = f;
        return (
          <PromptInput
            value="" onChange={() => f.fitHeight()} onKeyDown={() => {}} onSubmit={() => {}} disabled={false}
            isLoading={false} placeholder="Ask" placeholderFading={false} textareaRef={f.textareaRef}
          />
        );
      }
      const { getByRole } = render(<Prompt />);
      const el = getByRole("textbox", { name: "Prompt" }) as HTMLTextAreaElement;
      let content = 10_000;
      Object.defineProperty(el, "scrollHeight", { configurable: true, get: () => content });
      Object.defineProperty(el, "clientHeight", { configurable: true, get: () => FIELD_MIN_HEIGHT });
      const nextFrame = () => act(() => new Promise<void>((r) => requestAnimationFrame(() => r())));
      field.fitHeight();
      await nextFrame();
      expect(el.getAttribute("style")).toBe(`height: ${FIELD_MAX_HEIGHT}px`);
      Object.defineProperty(el, "clientHeight", { configurable: true, get: () => FIELD_MAX_HEIGHT });
      content = 40;
      field.fitHeight();
      await nextFrame();
      expect(el.getAttribute("style")).toBe("height: 40px");
      field.resetHeight();
      expect(el.getAttribute("style")).toBe(`height: ${FIELD_MIN_HEIGHT}px`);
      expect(read).not.toHaveBeenCalled();
    } finally {
      spy.mockRestore();
    }
  });
});
