import { useCallback, useEffect, useLayoutEffect, useRef, type MutableRefObject, type RefObject } from "react";
import { hideWindowAfterBlur } from "../api/window";
import { appWindow } from "../bridge";
import { useOnce } from "../hooks/useOnce";

export const NORMAL_WIDTH = 600;
export const EXPANDED_WIDTH = 800;
export const MIN_HEIGHT = 100;
const EXTRA_HEIGHT = 10;
const REFIT_THRESHOLD = 3;
const FALLBACK_MAX_HEIGHT = 600;
const EXPANDED_MAX_HEIGHT = 600;

export interface WindowFit {
  /** Fits the window to the content at the next frame. */
  adjustWindowSizeAndPosition: () => void;
  /** The wide, centred mode (the workflows view); read at each fit, set by useWideMode. */
  expanded: MutableRefObject<boolean>;
}

/**
 * Keeps the window fitted to the panel's content (logical pixels), places it
 * once at mount, and hides it whenever it loses focus. The window's top stays
 * where it is: only its size changes. The wide mode centres the window; leaving
 * it puts the window back where it stood before.
 */
export function useWindowAutoResize(contentRef: RefObject<HTMLElement | null>): WindowFit {
  const maxHeight = useRef<number | null>(null);
  const lastHeight = useRef(MIN_HEIGHT);
  const lastWidth = useRef(NORMAL_WIDTH);
  const beforeWide = useRef<{ x: number; y: number } | null>(null);
  const expandedRef = useRef(false);
  const frame = useRef<number | null>(null);
  // Window requests run one after another, in the order asked: a fit never
  // interleaves with the first placement, so the remembered height is the
  // window's real one.
  const queue = useRef<Promise<void>>(Promise.resolve());
  const enqueue = useCallback((op: () => Promise<void>) => {
    queue.current = queue.current.then(op, op);
  }, []);

  // Remembered once known; without a monitor the question is asked again next time.
  const getMaxHeight = useCallback(async (): Promise<number> => {
    if (maxHeight.current !== null) return maxHeight.current;
    const monitors = await appWindow.availableMonitors();
    const m = monitors[0];
    if (!m) return FALLBACK_MAX_HEIGHT;
    maxHeight.current = Math.floor((m.size.height / m.scaleFactor) * 0.6);
    return maxHeight.current;
  }, []);

  const fit = useCallback(async () => {
    const el = contentRef.current;
    if (!el) return;
    try {
      const max = await getMaxHeight();
      if (expandedRef.current) {
        if (lastWidth.current !== EXPANDED_WIDTH) beforeWide.current = await appWindow.outerPosition().catch(() => null);
        const h = Math.min(EXPANDED_MAX_HEIGHT, max);
        // The wide view fills the window whatever its own content: its header stays in
        // view and its body scrolls.
        el.style.maxHeight = "";
        el.style.height = `${h - EXTRA_HEIGHT}px`;
        await appWindow.setSize(EXPANDED_WIDTH, h);
        await appWindow.center();
        lastHeight.current = h;
        lastWidth.current = EXPANDED_WIDTH;
        return;
      }
      el.style.height = "";
      const wanted = el.scrollHeight + EXTRA_HEIGHT;
      const height = Math.min(Math.max(wanted, MIN_HEIGHT), max);
      // Limited, the content's own layout shrinks the one scroll area (the
      // answer) so the header and the prompt stay in view. Shrunk, the content
      // measures exactly the limit: that keeps the limit (no flip-flop).
      el.style.maxHeight = wanted >= max ? `${max - EXTRA_HEIGHT}px` : "";
      // Leaving the wide mode always resizes, even when the height happens to match.
      if (Math.abs(height - lastHeight.current) > REFIT_THRESHOLD || lastWidth.current !== NORMAL_WIDTH) {
        const back = lastWidth.current === EXPANDED_WIDTH ? beforeWide.current : null;
        lastHeight.current = height;
        lastWidth.current = NORMAL_WIDTH;
        await appWindow.setSize(NORMAL_WIDTH, height);
        if (back) {
          beforeWide.current = null;
          await appWindow.setPosition(back.x, back.y);
        }
      }
    } catch (e) {
      console.error("Window adjustment error:", e);
    }
  }, [contentRef, getMaxHeight]);

  // Requests within one animation frame make one fit.
  const adjustWindowSizeAndPosition = useCallback(() => {
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      enqueue(fit);
    });
  }, [fit, enqueue]);

  useOnce(() => {
    enqueue(async () => {
      try {
        const m = (await appWindow.availableMonitors())[0];
        if (!m) return;
        const w = m.size.width / m.scaleFactor;
        const h = m.size.height / m.scaleFactor;
        maxHeight.current = Math.floor(h * 0.6);
        await appWindow.setSize(NORMAL_WIDTH, MIN_HEIGHT);
        await appWindow.setPosition((w - NORMAL_WIDTH) / 2, h * 0.2);
        lastHeight.current = MIN_HEIGHT;
      } catch (e) {
        console.error("Initial sizing error:", e);
      }
    });
    // Then fitted to whatever the content is by now.
    adjustWindowSizeAndPosition();
  });

  // Whatever the content shows, a change of its size asks for a fit: no view
  // needs to be named here. Its parts are watched too, for the changes made
  // while the content is held at the window's limit and keeps its own size.
  useEffect(() => {
    const el = contentRef.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const sizes = new ResizeObserver(() => adjustWindowSizeAndPosition());
    const watch = () => {
      sizes.disconnect();
      sizes.observe(el);
      for (const part of Array.from(el.children)) sizes.observe(part);
    };
    watch();
    const parts = new MutationObserver(watch);
    parts.observe(el, { childList: true });
    return () => {
      parts.disconnect();
      sizes.disconnect();
    };
  }, [contentRef, adjustWindowSizeAndPosition]);

  useEffect(() => {
    let stop: (() => void) | undefined;
    try {
      stop = appWindow.onFocusChanged((focused) => {
        if (!focused) hideWindowAfterBlur().catch(() => {});
      });
    } catch (e) {
      console.error("Blur listener error:", e);
    }
    return () => stop?.();
  }, []);

  useEffect(
    () => () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      frame.current = null;
    },
    [],
  );

  return { adjustWindowSizeAndPosition, expanded: expandedRef };
}

/** The wide, centred mode while `wide` holds; each change of it fits the window again. */
export function useWideMode(fit: WindowFit, wide: boolean): void {
  const { expanded, adjustWindowSizeAndPosition } = fit;
  // Before any fit of the next frame reads it.
  useLayoutEffect(() => {
    expanded.current = wide;
    adjustWindowSizeAndPosition();
  }, [wide, expanded, adjustWindowSizeAndPosition]);
}
