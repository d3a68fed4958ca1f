// The overlay slots with stand-in views, to drive the actions the launcher hands them.
import { afterEach, describe, expect, it } from "vitest";
import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { overlays, type OnboardingWizardProps, type SettingsPanelProps } from "../overlays";
import { mountLauncher, readyField } from "../testing/render";

function StubSettings({ onClose, onReplay }: SettingsPanelProps) {
  return (
    <div>
      <button onClick={() => onReplay("replayed prompt")}>replay</button>
      <button onClick={onClose}>close settings</button>
    </div>
  );
}
function StubWizard({ onComplete, onSkip }: OnboardingWizardProps) {
  return (
    <div>
      <button onClick={onComplete}>complete</button>
      <button onClick={onSkip}>skip</button>
    </div>
  );
}

afterEach(() => {
  overlays.SettingsPanel = null;
  overlays.OnboardingWizard = null;
});

describe("overlay actions", () => {
  it("replays a prompt: panel closes, answer shown, failure becomes an Error answer", async () => {
    overlays.SettingsPanel = StubSettings;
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
    overlays.SettingsPanel = StubSettings;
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
    overlays.OnboardingWizard = StubWizard;
    const fake = mountLauncher({ configured: false });
    fireEvent.click(await screen.findByText(action));
    expect(localStorage.getItem("quillark.onboardingComplete")).toBe("true");
    await readyField();
    await waitFor(() => expect(fake.callsOf("has_api_key_cmd")).toHaveLength(checks));
    expect(screen.queryByText(action)).toBeNull();
  });
});
