import { useEffect, useState } from "react";

export const PLACEHOLDERS = [
  "Ask me to automate anything...",
  "Take a screenshot",
  "Send a message to Mom",
  "What's my battery level?",
  "Play some focus music",
  "Open Notion and start a new page",
  "Set a timer for 25 minutes",
  "Show me today's calendar",
  "Remember to call the dentist",
  "Close all windows except this one",
];
export const ROTATE_MS = 3500;
export const FADE_MS = 200;

/** The prompt field's placeholder: rotates while not paused, back at the first text whenever paused. */
export function useRotatingPlaceholder(paused: boolean): { placeholder: string; isFading: boolean } {
  const [index, setIndex] = useState(0);
  const [isFading, setIsFading] = useState(false);

  useEffect(() => {
    setIndex(0);
    setIsFading(false);
    if (paused) return;
    let fade: ReturnType<typeof setTimeout> | undefined;
    const tick = setInterval(() => {
      setIsFading(true);
      fade = setTimeout(() => {
        setIndex((i) => (i + 1) % PLACEHOLDERS.length);
        setIsFading(false);
      }, FADE_MS);
    }, ROTATE_MS);
    return () => {
      clearInterval(tick);
      clearTimeout(fade);
    };
  }, [paused]);

  return { placeholder: PLACEHOLDERS[index], isFading };
}
