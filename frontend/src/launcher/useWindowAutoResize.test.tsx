import { useRef } from "react";
import { describe, expect, it, vi } from "vitest";
import { act, render, screen, waitFor } from "@testing-library/react";
import { useWideMode, useWindowAutoResize } from "./useWindowAutoResize";

// A content element under the hook, showing whatever `views` names: the hook is told of none of them.
function Host({ views, wide = false }: { views: string[]; wide?: boolean }) {
  const ref = useRef<HTMLDivElement>(null);
  const fit = useWindowAutoResize(ref);
  useWideMode(fit, wide);
  return (
    <div ref={ref} data-testid="content">
      {views.map((v) => (
        <section key={v} data-testid={v} />
      ))}
    </div>
  );
}

function measured(h: () => number) {
  Object.defineProperty(screen.getByTestId("content"), "scrollHeight", { configurable: true, get: h });
}

describe("the window follows its content", () => {
  it("fits a view that nothing names, and again when it goes", async () => {
    const fake = createFakeBridge({});
    window.quillark = fake.api;
    let h = 90;
    const { rerender } = render(<Host views={["header"]} />);
    measured(() => h);
    await waitFor(() => expect(fake.window.height).toBe(100));
    h = 350;
    rerender(<Host views={["header", "some-new-view"]} />);
    await waitFor(() => expect(fake.window.height).toBe(360));
    h = 190;
    rerender(<Host views={["header"]} />);
    await waitFor(() => expect(fake.window.height).toBe(200));
  });

  it("watches the content and each of its parts, parts that come later too; a part's change alone fits", async () => {
    const watched = new Set<Element>();
    const callbacks: ResizeObserverCallback[] = [];
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(cb: ResizeObserverCallback) {
          callbacks.push(cb);
        }
        observe(e: Element) {
          watched.add(e);
        }
        unobserve(e: Element) {
          watched.delete(e);
        }
        disconnect() {
          watched.clear();
        }
      },
    );
    try {
      const fake = createFakeBridge({});
      window.quillark = fake.api;
      let h = 90;
      const { rerender } = render(<Host views={["header", "answer"]} />);
      measured(() => h);
      const content = screen.getByTestId("content");
      await waitFor(() => expect([...watched]).toEqual([content, screen.getByTestId("header"), screen.getByTestId("answer")]));
      rerender(<Host views={["header", "answer", "settings"]} />);
      await waitFor(() => expect(watched.has(screen.getByTestId("settings"))).toBe(true));
      expect(watched.size).toBe(4);
      await waitFor(() => expect(fake.window.height).toBe(100));
      // Held at the limit, the content keeps its size; one of its parts tells.
      h = 420;
      act(() => callbacks.forEach((cb) => cb([], {} as ResizeObserver)));
      await waitFor(() => expect(fake.window.height).toBe(430));
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("goes wide and centred while the wide mode holds, the content filling the window, and back", async () => {
    const small = { name: "s", size: { width: 1280, height: 720 }, position: { x: 0, y: 0 }, scaleFactor: 1 };
    const fake = createFakeBridge({ monitors: [small] });
    window.quillark = fake.api;
    const { rerender } = render(<Host views={["header"]} />);
    measured(() => 150);
    await waitFor(() => expect(fake.window).toMatchObject({ width: 600, height: 160 }));
    rerender(<Host views={["header", "workflows"]} wide />);
    await waitFor(() => expect(fake.window).toMatchObject({ width: 800, height: 432 }));
    expect(screen.getByTestId("content").style.height).toBe("422px");
    rerender(<Host views={["header"]} />);
    await waitFor(() => expect(fake.window).toMatchObject({ width: 600, height: 160 }));
    expect(screen.getByTestId("content").style.height).toBe("");
  });
});
