// Mounts the settings panel alone, under strict mode, against a fresh fake bridge.
import { StrictMode } from "react";
import { expect, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { FakeBridge, FakeScenario } from "../testing/fake-bridge";
import { SettingsPanel } from "./SettingsPanel";

export function mountPanel(scenario: FakeScenario = {}, setup: (fake: FakeBridge) => void = () => {}) {
  const fake = createFakeBridge(scenario);
  setup(fake);
  window.quillark = fake.api;
  const onClose = vi.fn();
  const onReplay = vi.fn();
  render(
    <StrictMode>
      <SettingsPanel onClose={onClose} onReplay={onReplay} />
    </StrictMode>,
  );
  return { fake, onClose, onReplay };
}

/** Chooses a tab and waits until the opening reads have settled. */
export async function openTab(fake: FakeBridge, label: string) {
  await waitFor(() => expect(fake.callsOf("get_log_path")).toHaveLength(1));
  await act(async () => {});
  fireEvent.click(screen.getByRole("tab", { name: label }));
  await act(async () => {});
}

/** The settings records save_settings was sent, in order. */
export const saves = (fake: FakeBridge) =>
  fake.callsOf("save_settings").map((c) => c.args.settings as Record<string, unknown>);
