import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { DEFAULT_SUGGESTIONS, type SuggestionItem } from "./commands";
import { createPromptText } from "./promptText";
import { useSuggestions, type SuggestionInputs } from "./useSuggestions";

const FOLLOW_UP: SuggestionItem[] = [{ icon: DEFAULT_SUGGESTIONS[0].icon, label: "Yes", prompt: "yes", category: "Mail" }];

type Inputs = Omit<SuggestionInputs, "prompt"> & { prompt: string };

function setup() {
  const prompt = createPromptText();
  const base: Inputs = { prompt: "", answer: "", allApps: ["Safari", "Slack"], runningApps: [], adjust: vi.fn() };
  const { result, rerender } = renderHook((p: SuggestionInputs) => useSuggestions(p), { initialProps: { ...base, prompt } });
  const update = (p: Partial<Inputs>) => {
    const next = { ...base, ...p };
    act(() => prompt.set(next.prompt));
    rerender({ ...next, prompt });
  };
  return { result, update };
}

describe("useSuggestions", () => {
  it("follows the prompt with matching applications and moves the selection within the list", () => {
    const { result, update } = setup();
    expect(result.current.listOpen).toBe(false);
    update({ prompt: "s" });
    expect(result.current.suggestions.map((s) => s.prompt)).toEqual(["Open Safari", "Open Slack"]);
    expect(result.current.listOpen).toBe(true);
    act(() => result.current.selectNext());
    act(() => result.current.selectNext());
    expect(result.current.selected?.label).toBe("Slack");
    act(() => result.current.selectPrevious());
    act(() => result.current.selectPrevious());
    expect(result.current.selectedIndex).toBe(0);
  });

  it("keeps a picked item's prompt from rebuilding the list, and offered items through their answer", () => {
    const { result, update } = setup();
    act(() => result.current.setSuggestionPicked(true));
    update({ prompt: "s" });
    expect(result.current.suggestions).toBe(DEFAULT_SUGGESTIONS);
    act(() => result.current.setSuggestionPicked(false));
    expect(result.current.suggestions.map((s) => s.label)).toEqual(["Safari", "Slack"]);
    // Offered with the answer that brought them (as a run does), they survive its rebuild.
    act(() => {
      result.current.offer(FOLLOW_UP);
      update({ prompt: "", answer: "Do you want to read the email content?" });
    });
    expect(result.current.suggestions).toEqual(FOLLOW_UP);
    expect(result.current.listOpen).toBe(true);
  });
});
