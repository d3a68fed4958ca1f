// The page's only door to the desktop shell. Every other module calls these
// functions; nothing else touches window.quillark. Rejections become
// BridgeError whose message is the shell's or the command's text, unchanged.

export interface Monitor {
  name: string | null;
  size: { width: number; height: number };
  position: { x: number; y: number };
  scaleFactor: number;
}

export interface NativeBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  window: {
    show(): Promise<void>;
    hide(): Promise<void>;
    center(): Promise<void>;
    setSize(width: number, height: number): Promise<void>;
    setPosition(x: number, y: number): Promise<void>;
    innerSize(): Promise<{ width: number; height: number }>;
    outerPosition(): Promise<{ x: number; y: number }>;
    scaleFactor(): Promise<number>;
    isVisible(): Promise<boolean>;
    availableMonitors(): Promise<Monitor[]>;
    currentMonitor(): Promise<Monitor | null>;
    onFocusChanged(handler: (focused: boolean) => void): () => void;
  };
  app: {
    name(): Promise<string>;
    version(): Promise<string>;
    quit(): Promise<void>;
    /** The workflow web page set at build time; "" when none is set. */
    workflowsUrl(): Promise<string>;
  };
  openExternal(url: string): Promise<void>;
}

declare global {
  interface Window {
    quillark?: NativeBridge;
  }
}

export class BridgeError extends Error {
  constructor(text: string) {
    super(text);
    this.name = "BridgeError";
  }
}

/** The text of any rejection: a BridgeError's message, a string as is, else its string form. */
export function errorText(e: unknown): string {
  if (e === undefined || e === null) return "";
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

function native(): NativeBridge {
  const b = window.quillark;
  if (!b) throw new BridgeError("The desktop shell is not available");
  return b;
}

async function call<T>(run: () => Promise<T>): Promise<T> {
  try {
    return await run();
  } catch (e) {
    throw e instanceof BridgeError ? e : new BridgeError(errorText(e));
  }
}

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return call(() => native().invoke(cmd, args) as Promise<T>);
}

/**
 * Registers a handler; the returned function stops it (safe to call more than once).
 * Without a shell (the page opened in a plain browser) nothing is delivered.
 */
export function listen<T = unknown>(event: string, handler: (payload: T) => void): () => void {
  if (!window.quillark) {
    console.error("Event listener error:", new BridgeError("The desktop shell is not available"));
    return () => {};
  }
  const stop = native().listen(event, (p) => handler(p as T));
  let stopped = false;
  return () => {
    if (stopped) return;
    stopped = true;
    stop();
  };
}

export const appWindow = {
  show: () => call(() => native().window.show()),
  hide: () => call(() => native().window.hide()),
  center: () => call(() => native().window.center()),
  setSize: (width: number, height: number) => call(() => native().window.setSize(width, height)),
  setPosition: (x: number, y: number) => call(() => native().window.setPosition(x, y)),
  availableMonitors: () => call(() => native().window.availableMonitors()),
  onFocusChanged: (handler: (focused: boolean) => void): (() => void) =>
    native().window.onFocusChanged(handler),
};

export const app = {
  quit: () => call(() => native().app.quit()),
  workflowsUrl: () => call(() => native().app.workflowsUrl()),
};

export function openExternal(url: string): Promise<void> {
  return call(() => native().openExternal(url));
}
