import "@testing-library/jest-dom/vitest";
import "./fake-bridge.js";
import contract from "../../../contract/bridge.json";
import records from "../../../contract/records.json";
import { cleanup, configure } from "@testing-library/react";
import { afterEach, vi } from "vitest";
import { answer, type CountRequest } from "../estimate/countProtocol";

// jsdom has no workers: the token counter's worker runs its handler on this thread.
class InThreadWorker {
  onmessage: ((e: MessageEvent) => void) | null = null;
  onerror: ((e: ErrorEvent) => void) | null = null;
  postMessage(data: CountRequest) {
    void answer(data).then((reply) => this.onmessage?.({ data: reply } as MessageEvent));
  }
  terminate() {}
}
globalThis.Worker ??= InThreadWorker as unknown as typeof Worker;

// jsdom lays nothing out, so no size ever changes: an observed element counts
// as resized whenever anything inside it changes, reported a moment later as a
// browser reports after layout.
class MutationResizeObserver {
  private readonly watchers: MutationObserver[] = [];
  constructor(private readonly callback: ResizeObserverCallback) {}
  observe(target: Element) {
    const report = () => setTimeout(() => this.callback([], this as unknown as ResizeObserver), 0);
    const watcher = new MutationObserver(report);
    watcher.observe(target, { subtree: true, childList: true, attributes: true, characterData: true });
    this.watchers.push(watcher);
    report();
  }
  unobserve() {}
  disconnect() {
    this.watchers.splice(0).forEach((w) => w.disconnect());
  }
}
globalThis.ResizeObserver ??= MutationResizeObserver as unknown as typeof ResizeObserver;

// The fake bridge answers only what the declaration holds.
globalThis.bridgeContract = contract;
globalThis.bridgeRecords = records;

// findBy/waitFor wait up to 10 s, a bound for failure only (a condition met
// earlier returns at once): start-up takes several renders, and the suite
// shares the machine with the C++ build and tests. No test sets a shorter one.
configure({ asyncUtilTimeout: 10000 });

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
  localStorage.clear();
  delete window.quillark;
});
