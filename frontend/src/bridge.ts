// The page's only door to the desktop shell. Every other module calls these
// functions (commands through the wrappers in api/); nothing else touches
// window.quillark. Rejections become BridgeError whose message is the shell's
// or the command's text, unchanged. Names, arguments, results, event payloads
// and the shell's window, app and open operations are typed from
// contract/bridge.json.
import type { AppOperations, Commands, Events, OpenOperations, WindowOperations } from "./api/contract.gen";

export type CommandName = keyof Commands;
export type ArgsOf<K extends CommandName> = Commands[K]["args"];
export type ResultOf<K extends CommandName> = Commands[K]["result"];
export type EventName = keyof Events;
export type PayloadOf<E extends EventName> = Events[E];
// Commands whose keys are all optional may be invoked without arguments.
type ArgsParam<K extends CommandName> =
  Record<never, never> extends ArgsOf<K> ? [args?: ArgsOf<K>] : [args: ArgsOf<K>];

export interface NativeBridge extends OpenOperations {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  /** The declared operations, and the focus changes as the "quillark://focus" event reports them. */
  window: WindowOperations & { onFocusChanged(handler: (focused: boolean) => void): () => void };
  /** app.workflowsUrl(): the workflow web page set at build time; "" when none is set. */
  app: AppOperations;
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

export function invoke<K extends CommandName>(cmd: K, ...args: ArgsParam<K>): Promise<ResultOf<K>> {
  const given: Record<string, unknown> = args[0] ?? {};
  return call(() => native().invoke(cmd, given) as Promise<ResultOf<K>>);
}

/**
 * Registers a handler; the returned function stops it (safe to call more than once).
 * Without a shell (the page opened in a plain browser) nothing is delivered.
 */
export function listen<E extends EventName>(event: E, handler: (payload: PayloadOf<E>) => void): () => void {
  if (!window.quillark) {
    console.error("Event listener error:", new BridgeError("The desktop shell is not available"));
    return () => {};
  }
  const stop = native().listen(event, (p) => handler(p as PayloadOf<E>));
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
  outerPosition: () => call(() => native().window.outerPosition()),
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
