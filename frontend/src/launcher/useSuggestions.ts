// The suggestion list under the prompt: rebuilt from the prompt, the answer
// and the application lists, unless the user just picked an item or the
// answer brought its own follow-up items.
import { useEffect, useRef, useState } from "react";
import { DEFAULT_SUGGESTIONS, type SuggestionItem } from "./commands";
import { buildSuggestions } from "./suggestions";
import { useLatest } from "../hooks/useLatest";

export interface SuggestionInputs {
  prompt: string;
  answer: string;
  allApps: string[];
  runningApps: string[];
  /** Re-fits the window after the list changed size. */
  adjust: () => void;
}

export function useSuggestions({ prompt, answer, allApps, runningApps, adjust }: SuggestionInputs) {
  const [suggestions, setSuggestions] = useState<readonly SuggestionItem[]>(DEFAULT_SUGGESTIONS);
  const [showSuggestions, setShowSuggestions] = useState(false);
  const [selectedIndex, setSelectedIndex] = useState(0);
  const [suggestionPicked, setSuggestionPicked] = useState(false);
  const skipRebuild = useRef(false);
  const latest = useLatest({ suggestions, adjust });

  useEffect(() => {
    if (suggestionPicked) return;
    if (skipRebuild.current) {
      skipRebuild.current = false;
      return;
    }
    const r = buildSuggestions(prompt, answer !== "", allApps, runningApps, latest.current.suggestions);
    setSuggestions(r.items);
    setShowSuggestions(r.open);
    if (r.resetSelection) setSelectedIndex(0);
    if (r.refit) {
      const t = setTimeout(() => latest.current.adjust(), 10);
      return () => clearTimeout(t);
    }
  }, [prompt, answer, runningApps, allApps, suggestionPicked, latest]);

  /** Shows `items` open with the first selected; set with the answer that brought them, they survive its rebuild. */
  const offer = (items: readonly SuggestionItem[]) => {
    skipRebuild.current = true;
    setSuggestions(items);
    setShowSuggestions(true);
    setSelectedIndex(0);
  };

  const listOpen = showSuggestions && suggestions.length > 0;
  const selectNext = () => setSelectedIndex((i) => Math.min(i + 1, suggestions.length - 1));
  const selectPrevious = () => setSelectedIndex((i) => Math.max(i - 1, 0));

  return {
    suggestions,
    showSuggestions,
    selectedIndex,
    listOpen,
    selected: listOpen ? suggestions[selectedIndex] : undefined,
    setShowSuggestions,
    setSuggestionPicked,
    selectNext,
    selectPrevious,
    offer,
  };
}
