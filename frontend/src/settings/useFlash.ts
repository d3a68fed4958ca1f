import { useEffect, useRef, useState } from "react";

export const NOTICE_MS = 2500;

/** A flag that clears itself NOTICE_MS after it was raised: [on, raise, hide]. */
export function useFlash(): [boolean, () => void, () => void] {
  const [on, setOn] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(timer.current), []);
  const raise = () => {
    clearTimeout(timer.current);
    setOn(true);
    timer.current = setTimeout(() => setOn(false), NOTICE_MS);
  };
  const hide = () => {
    clearTimeout(timer.current);
    setOn(false);
  };
  return [on, raise, hide];
}
