// The exact counter's own thread: the tokenizer and its vocabulary (a few
// megabytes) are loaded and run here, so the page's thread never waits for them.
import { answer, type CountRequest } from "./countProtocol";

self.onmessage = (e: MessageEvent<CountRequest>) => {
  void answer(e.data).then((reply) => self.postMessage(reply));
};
