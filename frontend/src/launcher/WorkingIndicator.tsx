import { useEffect, useState } from "react";
import { AppIcon } from "./AppIcon";

export const WORKING_WORDS = [
  "Processing...",
  "Working...",
  "Loading...",
  "Executing...",
  "Analyzing...",
  "Preparing...",
  "Connecting...",
  "Please wait...",
  "Almost ready...",
  "One moment...",
];
const WORD_MS = 2000;
const FADE_MS = 200;

export function WorkingIndicator() {
  const [index, setIndex] = useState(0);
  const [fading, setFading] = useState(false);
  useEffect(() => {
    let fade: ReturnType<typeof setTimeout> | undefined;
    const tick = setInterval(() => {
      setFading(true);
      fade = setTimeout(() => {
        setIndex((i) => (i + 1) % WORKING_WORDS.length);
        setFading(false);
      }, FADE_MS);
    }, WORD_MS);
    return () => {
      clearInterval(tick);
      clearTimeout(fade);
    };
  }, []);
  return (
    <div className="flex items-center gap-2.5 px-4 py-2" role="status">
      <AppIcon size={24} />
      <span className={`text-sm text-white/70 transition-opacity duration-200 ${fading ? "opacity-0" : "opacity-100"}`}>
        {WORKING_WORDS[index]}
      </span>
    </div>
  );
}
