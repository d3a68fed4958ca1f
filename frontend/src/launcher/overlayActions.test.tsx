// The launcher with stand-in settings and wizard views, to drive the actions it hands them.
import { describe, expect, it, vi } from "vitest";
import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import type { OnboardingWizardProps } from "../onboarding/OnboardingWizard";
import type { SettingsPanelProps } from "../settings/SettingsPanel";
import { mountLauncher, readyField } from "../testing/render";

vi.mock("../settings/SettingsPanel", () => ({
  SettingsPanel: ({ onClose, onReplay }: SettingsPanelProps) => (
    <div>
      <button onClick={() => onReplay("replayed prompt")}>replay</button>
      <button onClick={onClose}>close settings</button>
    </div>
  ),
}));
vi.mock("../onboarding/OnboardingWizard", () => ({
  OnboardingWizard: ({ onComplete, onSkip }: OnboardingWizardProps) => (
    <div>
      <button onClick={onComplete}>complete</button>
      <button onClick={onSkip}>skip</button>
    </div>
  ),
}));

describe("overlay actions", () => {
  it("replays a prompt: panel closes, answer shown, failure becomes an Error answer", async () => {
    const fake = mountLauncher({ answers: { "replayed prompt": "replay answer" }, recordedSteps: [{ action: "a", params: {} }] });
    await readyField();
    act(() => fake.emit("open-settings", null));
    fireEvent.click(screen.getByText("replay"));
    await screen.findByText("replay answer");
    expect(screen.queryByText("replay")).toBeNull();
    expect(await screen.findByRole("button", { name: "Save as workflow" })).toBeInTheDocument();

    fake.setHandler("send_prompt", () => Promise.reject("Ollama error: 500 Internal Server Error"));
    act(() => fake.emit("open-settings", null));
    fireEvent.click(screen.getByText("replay"));
    await screen.findByText("Error: Ollama error: 500 Internal Server Error");
    expect(screen.queryByRole("alert")).toBeNull(); // unclassified: no error card
  });

  it("closing the settings re-runs the provider check", async () => {
    const fake = mountLauncher();
    await readyField();
    act(() => fake.emit("open-settings", null));
    fireEvent.click(screen.getByText("close settings"));
    await waitFor(() => expect(fake.callsOf("has_api_key_cmd")).toHaveLength(2));
  });

  it.each([
    { action: "complete", checks: 2 },
    { action: "skip", checks: 1 },
  ])("onboarding $action stores the flag and hides the wizard", async ({ action, checks }) => {
    const fake = mountLauncher({ configured: false });
    fireEvent.click(await screen.findByText(action));
    expect(localStorage.getItem("quillark.onboardingComplete")).toBe("true");
    await readyField();
    await waitFor(() => expect(fake.callsOf("has_api_key_cmd")).toHaveLength(checks));
    expect(screen.queryByText(action)).toBeNull();
  });
});
