import { StrictMode } from "react";
import { expect } from "vitest";
import { render, screen, waitFor } from "@testing-library/react";
import { LauncherWindow } from "../launcher/LauncherWindow";
import type { FakeBridge, FakeScenario } from "./fake-bridge";

/** Mounts the launcher under strict mode against a fresh fake bridge. */
export function mountLauncher(scenario: FakeScenario = {}): FakeBridge {
  const fake = createFakeBridge(scenario);
  window.quillark = fake.api;
  render(
    <StrictMode>
      <LauncherWindow />
    </StrictMode>,
  );
  return fake;
}

/** Waits until start-up is over and the prompt field takes input. */
export async function readyField(): Promise<HTMLTextAreaElement> {
  const field = (await screen.findByRole("textbox", { name: "Prompt" })) as HTMLTextAreaElement;
  await waitFor(() => expect(field).toBeEnabled());
  return field;
}
