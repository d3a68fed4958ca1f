import { act, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { FIELD_MIN_HEIGHT } from "./PromptInput";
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

  it("fits its height to the text within bounds and resets it", () => {
    window.quillark = createFakeBridge({}).api;
    const { getByRole } = render(<Field busy={false} />);
    const el = getByRole("textbox");
    Object.defineProperty(el, "scrollHeight", { configurable: true, value: 10_000 });
    field.fitHeight();
    expect(parseInt(el.style.height)).toBeGreaterThan(FIELD_MIN_HEIGHT);
    const max = parseInt(el.style.height);
    Object.defineProperty(el, "scrollHeight", { configurable: true, value: 1 });
    field.fitHeight();
    expect(el.style.height).toBe(`${FIELD_MIN_HEIGHT}px`);
    field.fitHeight();
    field.resetHeight();
    expect(el.style.height).toBe(`${FIELD_MIN_HEIGHT}px`);
    expect(max).toBeLessThan(10_000);
  });
});
