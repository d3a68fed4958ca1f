// What a tab started or holds survives a switch to another tab and back: the
// panel owns it until it closes.
import { describe, expect, it } from "vitest";
import { fireEvent, screen, waitFor } from "@testing-library/react";
import type { FakeBridge, FakeScenario } from "../testing/fake-bridge";
import { mountPanel, openTab } from "./testing";

const button = (name: string | RegExp) => screen.getByRole("button", { name });
const field = (name: string) => screen.getByRole("textbox", { name }) as HTMLInputElement;
const away = (from: string, to = from === "Security" ? "General" : "Security") => {
  fireEvent.click(screen.getByRole("tab", { name: to }));
  fireEvent.click(screen.getByRole("tab", { name: from }));
};
const OLLAMA = { provider: "ollama", model: "llama3.1", ollamaBaseUrl: "http://127.0.0.1:7" };
const RUN = { id: 4, prompt: "prompt 4", response: "answer 4", stepsJson: "[]", createdAt: "2026-12-13 10:00:00", provider: "ollama", model: "llama3.1" };

interface Case {
  name: string;
  tab: string;
  scenario: FakeScenario;
  /** Starts or types something on the tab. */
  start: (fake: FakeBridge) => Promise<void>;
  /** What must still be shown after the switch; may finish what was started. */
  kept: (fake: FakeBridge) => Promise<void>;
}

const CASES: Case[] = [
  {
    name: "the update check's line, then the installed update",
    tab: "General",
    scenario: { update: { available: true, version: "1.4.0", body: "Faster start" } },
    start: async () => {
      fireEvent.click(button("Check for updates"));
      await screen.findByText("Update available: v1.4.0 — Faster start");
    },
    kept: async () => {
      expect(screen.getByTestId("update-state")).toHaveTextContent("Update available: v1.4.0 — Faster start");
      fireEvent.click(button("Install v1.4.0"));
      await screen.findByText("v1.4.0 is installed and starts the next time quillARK starts.");
      away("General");
      expect(screen.getByTestId("update-state")).toHaveTextContent("v1.4.0 is installed and starts the next time quillARK starts.");
      expect(button("Check for updates")).toBeDisabled();
    },
  },
  {
    name: "a model pull under way, its end and the models read again",
    tab: "General",
    scenario: { settings: OLLAMA, ollama: { running: true, models: ["qwen2.5:7b"] } },
    start: async (fake) => {
      fake.hold("ollama_pull");
      fireEvent.click(await screen.findByRole("button", { name: 'Pull model "llama3.1"' }));
      await screen.findByRole("button", { name: "Pulling llama3.1…" });
    },
    kept: async (fake) => {
      expect(await screen.findByRole("button", { name: "Pulling llama3.1…" })).toBeDisabled();
      const reads = fake.callsOf("ollama_status").length;
      fake.scenario.ollama = { running: true, models: ["qwen2.5:7b", "llama3.1"] };
      fake.release("ollama_pull", { value: "Pulled llama3.1 (success)" });
      expect(await screen.findByTestId("pull-message")).toHaveTextContent("Pulled llama3.1 (success)");
      await waitFor(() => expect(fake.callsOf("ollama_status").length).toBe(reads + 1));
      await screen.findByText("Ollama running (2 models)");
    },
  },
  {
    name: "Testing… of the connection test, then its result",
    tab: "General",
    scenario: {},
    start: async (fake) => {
      fake.hold("test_provider_connection");
      fireEvent.click(button("Test connection"));
      await screen.findByRole("button", { name: "Testing…" });
    },
    kept: async (fake) => {
      expect(button("Testing…")).toBeDisabled();
      fake.release("test_provider_connection", { value: "Connected to OpenAI" });
      expect(await screen.findByText("Connected to OpenAI")).toBeInTheDocument();
      expect(button("Test connection")).toBeEnabled();
    },
  },
  {
    name: "half-typed override and path",
    tab: "Security",
    scenario: {},
    start: async () => {
      fireEvent.change(field("Tool name"), { target: { value: "write_fi" } });
      fireEvent.change(field("Path to allow"), { target: { value: "/srv/da" } });
    },
    kept: async () => {
      expect(field("Tool name").value).toBe("write_fi");
      expect(field("Path to allow").value).toBe("/srv/da");
    },
  },
  {
    name: "the expanded run",
    tab: "History",
    scenario: { runs: [RUN] },
    start: async () => {
      fireEvent.click(await screen.findByRole("button", { name: /prompt 4/ }));
      await screen.findByText("answer 4");
    },
    kept: async () => {
      expect(await screen.findByRole("button", { name: /prompt 4/ })).toHaveAttribute("aria-expanded", "true");
      expect(screen.getByText("answer 4")).toBeInTheDocument();
    },
  },
];

describe("settings panel: a tab switch keeps what the tab showed", () => {
  it.each(CASES)("$name", async ({ tab, scenario, start, kept }) => {
    const { fake } = mountPanel(scenario);
    await openTab(fake, tab);
    await start(fake);
    away(tab);
    await kept(fake);
  });
});

describe("settings panel: each tab opens at its top", () => {
  it.each([
    ["Permissions", "General"],
    ["General", "Security"],
    ["Security", "Permissions"],
    ["History", "Audit"],
  ])("scrolled down on %s, then %s", async (from, to) => {
    const { fake } = mountPanel({ runs: [RUN] });
    await openTab(fake, from);
    const body = screen.getByRole("tabpanel");
    body.scrollTop = 400;
    fireEvent.click(screen.getByRole("tab", { name: to }));
    expect(screen.getByRole("tabpanel", { name: to }).scrollTop).toBe(0);
    // And back again: the first tab too starts at its top.
    screen.getByRole("tabpanel").scrollTop = 250;
    fireEvent.click(screen.getByRole("tab", { name: from }));
    expect(screen.getByRole("tabpanel", { name: from }).scrollTop).toBe(0);
  });
});
