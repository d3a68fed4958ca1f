// When the launcher shows the wizard, and what its endings do there.
import { describe, expect, it } from "vitest";
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { mountLauncher, readyField } from "../testing/render";

const KEY = "quillark.onboardingComplete";
const wizard = () => screen.queryByTestId("onboarding");
const findWizard = () => screen.findByTestId("onboarding");
const button = (name: string | RegExp) => screen.getByRole("button", { name });
const settle = () => act(() => new Promise((r) => setTimeout(r, 30)));

async function toStep(step: string) {
  const order = ["welcome", "provider", "permissions", "ready"];
  while (wizard()!.dataset.step !== step) {
    const here = wizard()!.dataset.step!;
    const key = document.getElementById("onboarding-key");
    if (key) fireEvent.change(key, { target: { value: "sk-typed" } });
    await act(async () => {
      fireEvent.click(button(here === "provider" ? "Test & continue" : /^Continue/));
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(order.indexOf(wizard()!.dataset.step!)).toBeGreaterThan(order.indexOf(here));
  }
}

describe("when the wizard opens", () => {
  it.each([
    { stored: null, configured: false, opens: true },
    { stored: "false", configured: false, opens: true },
    { stored: "true", configured: false, opens: false },
    { stored: null, configured: true, opens: false },
  ])("stored $stored, provider usable $configured: opens by itself $opens", async ({ stored, configured, opens }) => {
    if (stored !== null) localStorage.setItem(KEY, stored);
    mountLauncher({ configured });
    if (opens) {
      await findWizard();
      expect(wizard()!.dataset.step).toBe("welcome");
      expect(screen.queryByRole("textbox", { name: "Prompt" })).toBeNull();
    } else {
      await readyField();
      await settle();
      expect(wizard()).toBeNull();
    }
  });

  it("opens on demand after a skip: the notice's Set up provider, readiness Set up, and a prompt with no provider", async () => {
    localStorage.setItem(KEY, "true");
    const fake = mountLauncher({
      configured: false,
      health: {
        provider: { ok: false, message: "No API key" },
        mcp: { serversTotal: 1, serversStarted: 1, tools: 3 },
        permissions: { accessibility: true, screenRecording: true, automation: true },
      },
    });
    await readyField();
    fireEvent.click(await screen.findByRole("button", { name: "Set up provider" }));
    await findWizard();
    fireEvent.click(button("Skip"));
    expect(wizard()).toBeNull();

    fireEvent.click(button(/^App health status/));
    fireEvent.click(await screen.findByRole("button", { name: "Set up" }));
    await findWizard();
    fireEvent.click(button("Skip"));

    const field = await readyField();
    fireEvent.change(field, { target: { value: "what time is it" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await findWizard();
    expect(fake.callsOf("send_prompt").map((c) => c.args.prompt)).not.toContain("what time is it");
    // Each showing starts afresh on the first step.
    expect(wizard()!.dataset.step).toBe("welcome");
  });

  it("Escape leaves it open; it closes no overlay of its own", async () => {
    mountLauncher({ configured: false });
    await findWizard();
    fireEvent.keyDown(document, { key: "Escape" });
    fireEvent.keyDown(document, { key: "Escape" });
    expect(wizard()).not.toBeNull();
  });

  it.each(["welcome", "provider", "permissions", "ready"])("Skip on %s stores true and hides it", async (step) => {
    const fake = mountLauncher({ configured: false });
    await findWizard();
    await toStep(step);
    fireEvent.click(button("Skip"));
    expect(localStorage.getItem(KEY)).toBe("true");
    expect(wizard()).toBeNull();
    const checks = fake.callsOf("get_settings").length;
    await settle();
    // Skip re-runs no provider check.
    expect(fake.callsOf("get_settings")).toHaveLength(checks);
  });

  it("Get started stores true, re-checks the provider and brings the prompt field back", async () => {
    const fake = mountLauncher({ configured: false, ollama: { running: true, models: ["llama3.1:8b"] } });
    await findWizard();
    await toStep("provider");
    fireEvent.click(button("Ollama (local)"));
    const select = await screen.findByRole("combobox", { name: "Installed model" });
    fireEvent.change(select, { target: { value: "llama3.1:8b" } });
    await toStep("ready");
    expect(fake.scenario.settings).toMatchObject({ provider: "ollama", model: "llama3.1:8b" });
    fireEvent.click(button("Get started"));
    expect(localStorage.getItem(KEY)).toBe("true");
    expect(wizard()).toBeNull();
    const field = await readyField();
    // The re-check found Ollama running: no notice, and a prompt goes to the agent.
    await waitFor(() => expect(screen.queryByText("No AI provider configured yet")).toBeNull());
    fireEvent.change(field, { target: { value: "what time is it" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(fake.callsOf("send_prompt").at(-1)!.args).toEqual({ prompt: "what time is it" }));
    expect(within(document.body).queryByTestId("onboarding")).toBeNull();
  });

  it("leaves no timer running once it closes on the permissions step", async () => {
    const fake = mountLauncher({ configured: false });
    await findWizard();
    await toStep("permissions");
    fireEvent.click(button("Skip"));
    const reads = fake.callsOf("check_permissions").length;
    await act(() => new Promise((r) => setTimeout(r, 2300)));
    expect(fake.callsOf("check_permissions")).toHaveLength(reads);
    act(() => fake.focus(true));
    await settle();
    expect(fake.callsOf("check_permissions")).toHaveLength(reads);
  });
});
