// The suggestion list under the prompt: rebuilt from the prompt, the answer
// and the application lists, unless the user just picked an item or the
// answer brought its own follow-up items. The prompt is followed through its
// store, so a key that leaves the list as it was renders nothing.
import { useEffect, useRef, useState } from "react";
import { DEFAULT_SUGGESTIONS, type SuggestionItem } from "./commands";
import { buildSuggestions } from "./suggestions";
import type { PromptText } from "./promptText";
import { useLatest } from "../hooks/useLatest";

export interface SuggestionInputs {
  prompt: PromptText;
  answer: string;
  allApps: string[];
  runningApps: string[];
  /** Re-fits the window after the list changed size. */
  adjust: () => void;
}

export function useSuggestions({ prompt, answer, allApps, runningApps, adjust }: SuggestionInputs) {
  const [suggestions, setItems] = useState<readonly SuggestionItem[]>(DEFAULT_SUGGESTIONS);
  const [showSuggestions, setOpen] = useState(false);
  const [selectedIndex, setSelectedIndex] = useState(0);
  const [suggestionPicked, setPicked] = useState(false);
  const skipRebuild = useRef(false);
  const latest = useLatest({ adjust });
  // What was last set (or rendered): only a change is set, so an unchanged
  // list costs the launcher no render, even for two changes in one event.
  const set = useRef({ items: suggestions, open: showSuggestions, picked: suggestionPicked });
  set.current = { items: suggestions, open: showSuggestions, picked: suggestionPicked };
  const selected = useRef(selectedIndex);
  selected.current = selectedIndex;

  const setSuggestions = (items: readonly SuggestionItem[]) => {
    if (items === set.current.items) return;
    set.current.items = items;
    setItems(items);
  };
  const setShowSuggestions = (open: boolean) => {
    if (open === set.current.open) return;
    set.current.open = open;
    setOpen(open);
  };
  const setSuggestionPicked = (picked: boolean) => {
    if (picked === set.current.picked) return;
    set.current.picked = picked;
    setPicked(picked);
  };
  const latestSetters = useLatest({ setSuggestions, setShowSuggestions });

  useEffect(() => {
    if (suggestionPicked) return;
    let refit: ReturnType<typeof setTimeout> | undefined;
    const rebuild = () => {
      // Offered items stand until the render that brings their answer, whatever the prompt did meanwhile.
      if (skipRebuild.current) return;
      const r = buildSuggestions(prompt.get(), answer !== "", allApps, runningApps, set.current.items);
      latestSetters.current.setSuggestions(r.items);
      latestSetters.current.setShowSuggestions(r.open);
      if (r.resetSelection && selected.current !== 0) {
        selected.current = 0;
        setSelectedIndex(0);
      }
      clearTimeout(refit);
      if (r.refit) refit = setTimeout(() => latest.current.adjust(), 10);
    };
    if (skipRebuild.current) skipRebuild.current = false;
    else rebuild();
    const unsubscribe = prompt.subscribe(rebuild);
    return () => {
      unsubscribe();
      clearTimeout(refit);
    };
  }, [prompt, answer, runningApps, allApps, suggestionPicked, latest, latestSetters]);

  /** Shows `items` open with the first selected; set with the answer that brought them, they survive its rebuild. */
  const offer = (items: readonly SuggestionItem[]) => {
    skipRebuild.current = true;
    setSuggestions(items);
    setShowSuggestions(true);
    selected.current = 0;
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
