import { describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { LauncherWindow } from "./LauncherWindow";
import { mountLauncher, readyField } from "../testing/render";
import type { FakeBridge } from "../testing/fake-bridge";
import { INSTALLED_APPS_PROMPT, RUNNING_APPS_PROMPT, ICON_MAPPING_PROMPT } from "./useInstalledApps";

const answerBox = () => screen.getByTestId("response");
const STORE_PROBLEM =
  "quillark.db is damaged (*** in database main ***\\nTree 5 page 33 cell 0: invalid page number 1515870810); the damaged file is kept as /h/quillark.db.damaged-20261217T101500Z; 2226 readable rows were moved to a fresh store; rows SQLite could not read are only in the copy";

async function type(field: HTMLTextAreaElement, text: string) {
  fireEvent.change(field, { target: { value: text } });
}
const enter = (field: HTMLElement) => fireEvent.keyDown(field, { key: "Enter" });
// Submits through the Run button, so an open suggestion list cannot take the Enter.
async function run(field: HTMLTextAreaElement, text: string) {
  await type(field, text);
  fireEvent.click(screen.getByRole("button", { name: "Run" }));
}

describe("start-up", () => {
  it("starts everything once under strict mode and registers each listener once", async () => {
    const fake = mountLauncher({ apps: ["Safari"], running: [] });
    expect(screen.getByText("Starting MCP servers...")).toBeInTheDocument();
    await readyField();
    const once = ["start_mcp_server", "get_notes", "health_check", "has_api_key_cmd"];
    for (const cmd of once) expect(fake.callsOf(cmd), cmd).toHaveLength(1);
    expect(fake.callsOf("get_settings")).toHaveLength(2); // the provider check and the estimate
    expect(fake.callsOf("send_prompt").map((c) => c.args.prompt)).toEqual([
      INSTALLED_APPS_PROMPT,
      ICON_MAPPING_PROMPT,
      RUNNING_APPS_PROMPT,
    ]);
    for (const ev of ["agent-step", "approval-request", "open-settings", "open-workflows", "new-session"]) {
      expect(fake.listenerCount(ev), ev).toBe(1);
    }
    // One blur handler (auto-resize), one focus handler (launcher) and the readiness' re-read.
    expect(fake.focusListenerCount()).toBe(3);
    // First placement on the 1920 x 1080 fake monitor.
    expect(fake.callsOf("window.setSize")[0].args).toEqual({ width: 600, height: 100 });
    expect(fake.callsOf("window.setPosition")[0].args).toEqual({ x: 660, y: 216 });
  });

  it("sends each start-up list's prompt only when the catalogue offers its tool", async () => {
    const cases: { name: string; tools: string[] | { error: string }; want: string[] }[] = [
      { name: "none of the tools", tools: ["echo", "read_file"], want: [] },
      { name: "installed apps only", tools: ["get_installed_apps"], want: [INSTALLED_APPS_PROMPT] },
      { name: "mapping and running", tools: ["get_app_icon_mapping", "get_running_apps"], want: [ICON_MAPPING_PROMPT, RUNNING_APPS_PROMPT] },
      { name: "catalogue unreadable", tools: { error: "MCP server stopped" }, want: [] },
    ];
    for (const c of cases) {
      const fake = mountLauncher(Array.isArray(c.tools) ? { apps: ["Safari"], tools: c.tools } : { apps: ["Safari"] });
      if (!Array.isArray(c.tools)) {
        const error = c.tools.error;
        fake.setHandler("list_mcp_tools", () => Promise.reject(error));
      }
      await readyField();
      expect(fake.callsOf("send_prompt").map((p) => p.args.prompt), c.name).toEqual(c.want);
      cleanup();
    }
  });

  it("keeps the start-up screen while the application lists load", async () => {
    const fake = createFakeBridge({});
    fake.hold("send_prompt");
    window.quillark = fake.api;
    render(<LauncherWindow />);
    await waitFor(() => expect(fake.heldCount("send_prompt")).toBe(1));
    expect(screen.queryByRole("textbox", { name: "Prompt" })).toBeNull();
    expect(screen.getByRole("status")).toBeInTheDocument();
    act(() => fake.release("send_prompt", { error: "No OpenAI API key configured" }));
    await readyField();
    expect(fake.callsOf("send_prompt")).toHaveLength(1);
  });

  it("hides the window when it loses focus", async () => {
    const fake = mountLauncher();
    await readyField();
    act(() => fake.focus(false));
    expect(fake.callsOf("hide_window")).toHaveLength(1);
    // Marked as the answer to a blur, so the shell can drop it once out of date.
    expect(fake.callsOf("hide_window")[0].args).toEqual({ blur: true });
  });

  it("migrates page-stored notes once, then reads the back end's", async () => {
    localStorage.setItem("quillark_quick_notes", JSON.stringify(["old note"]));
    const fake = mountLauncher();
    await readyField();
    await waitFor(() => expect(fake.callsOf("get_notes")).toHaveLength(1));
    expect(fake.callsOf("migrate_quick_notes")[0].args).toEqual({ notes: ["old note"] });
    expect(localStorage.getItem("quillark_quick_notes_migrated")).toBe("true");
  });

  it.each([
    { name: "empty array", stored: "[]", migrate: 0, flag: "true", getNotes: 1 },
    { name: "not JSON", stored: "{oops", migrate: 0, flag: null, getNotes: 0 },
  ])("migration with $name", async ({ stored, migrate, flag, getNotes }) => {
    localStorage.setItem("quillark_quick_notes", stored);
    const fake = mountLauncher();
    await readyField();
    await new Promise((r) => setTimeout(r, 20));
    expect(fake.callsOf("migrate_quick_notes")).toHaveLength(migrate);
    expect(localStorage.getItem("quillark_quick_notes_migrated")).toBe(flag);
    expect(fake.callsOf("get_notes")).toHaveLength(getNotes);
  });

  it("opens onboarding by itself when no provider is usable", async () => {
    const fake = mountLauncher({ configured: false });
    // The wizard takes the prompt area's place.
    await screen.findByTestId("onboarding");
    await waitFor(() => expect(screen.queryByRole("textbox", { name: "Prompt" })).toBeNull());
    expect(fake.callsOf("has_api_key_cmd")[0].args).toEqual({ provider: "openai" });
  });

  it("fetches icons by the mapped system name, then by the listed name", async () => {
    const icon = "data:image/png;base64,AAAA";
    const fake = mountLauncher({
      apps: ["Muzyka", "Safari"],
      iconMapping: { Muzyka: "Music", Safari: "Safari Browser" },
      icons: { Music: icon, Safari: icon },
    });
    const field = await readyField();
    expect(fake.callsOf("get_app_icon_path").map((c) => c.args.appName).sort()).toEqual(
      ["Music", "Safari", "Safari Browser"].sort(),
    );
    await type(field, "open muz");
    const option = await screen.findByRole("option");
    expect(option.querySelector("img")).toHaveAttribute("src", icon);
  });

  it("ends start-up with empty lists when the start-up runs fail, then opens onboarding", async () => {
    const fake = createFakeBridge({ configured: false });
    fake.setHandler("send_prompt", () => Promise.reject("No OpenAI API key configured"));
    window.quillark = fake.api;
    render(<LauncherWindow />);
    await waitFor(() => expect(fake.callsOf("send_prompt")).toHaveLength(1));
    await waitFor(() => expect(screen.queryByRole("status")).toBeNull());
    expect(fake.callsOf("get_app_icon_path")).toHaveLength(0);
    // The wizard took the prompt area's place.
    expect(screen.queryByRole("textbox", { name: "Prompt" })).toBeNull();
  });

  it("checks Ollama through its status and others through their key", async () => {
    const fake = mountLauncher({ provider: "ollama" });
    await readyField();
    expect(fake.callsOf("ollama_status")[0].args).toEqual({ baseUrl: "http://localhost:11434" });
    expect(fake.callsOf("has_api_key_cmd")).toHaveLength(0);
  });
});

describe("local commands", () => {
  it("remembers, lists and forgets notes without the model", async () => {
    const fake = mountLauncher();
    const field = await readyField();
    await run(field, "remember   buy milk");
    await waitFor(() => expect(answerBox()).toHaveTextContent('Remembered: "buy milk"'));
    expect(answerBox()).toHaveTextContent("You now have 1 quick note.");
    expect(field.value).toBe("");
    await waitFor(() => expect(fake.callsOf("add_note")[0]?.args).toEqual({ note: "buy milk" }));

    await run(field, "Recall everything");
    expect(answerBox()).toHaveTextContent("Your Quick Notes (1):");
    expect(within(answerBox()).getByRole("listitem")).toHaveTextContent("buy milk");
    expect(within(answerBox()).getByText(/Tip: Say "forget all" to clear notes/).tagName).toBe("EM");

    await run(field, "forget all");
    await waitFor(() => expect(answerBox()).toHaveTextContent("All quick notes cleared."));
    await run(field, "my notes");
    expect(answerBox()).toHaveTextContent("You haven't remembered anything yet.");
    const prompts = fake.callsOf("send_prompt").map((c) => c.args.prompt);
    expect(prompts).toHaveLength(3); // the start-up runs only
  });

  it("says so when the store does not take a note or a clear, and counts only what it took", async () => {
    const fake = mountLauncher();
    const field = await readyField();
    await run(field, "remember first note");
    await waitFor(() => expect(answerBox()).toHaveTextContent("You now have 1 quick note."));
    const busy = "The local store is busy: another program has quillark.db open. Try again.";
    fake.setHandler("add_note", () => Promise.reject(busy));
    await run(field, "remember locked note");
    await waitFor(() => expect(answerBox()).toHaveTextContent('Not remembered: "locked note" could not be stored.'));
    expect(answerBox()).toHaveTextContent(busy);
    expect(answerBox()).toHaveTextContent("You have 1 quick note.");
    expect(answerBox()).not.toHaveTextContent("Remembered:");
    await run(field, "recall");
    await waitFor(() => expect(answerBox()).toHaveTextContent("Your Quick Notes (1):"));
    expect(answerBox()).not.toHaveTextContent("locked note");

    fake.setHandler("clear_notes", () => Promise.reject(busy));
    await run(field, "forget all");
    await waitFor(() => expect(answerBox()).toHaveTextContent("The quick notes were not cleared."));
    expect(answerBox()).toHaveTextContent(busy);
    await run(field, "my notes");
    await waitFor(() => expect(answerBox()).toHaveTextContent("Your Quick Notes (1):"));
  });

  it("opens an installed application by its exact name in any case", async () => {
    const fake = mountLauncher({ apps: ["Safari"] });
    const field = await readyField();
    await type(field, "safari");
    enter(field);
    await waitFor(() => expect(answerBox()).toHaveTextContent("✅ Opened Safari"));
    expect(fake.callsOf("open_application")[0].args).toEqual({ appName: "Safari" });
  });

  it("shows a failed launch as the answer", async () => {
    const fake = mountLauncher({ apps: ["Safari"] });
    fake.setHandler("open_application", () => Promise.reject("Application not found: Safari"));
    const field = await readyField();
    await type(field, "Safari");
    enter(field);
    await waitFor(() => expect(answerBox()).toHaveTextContent("Error: Application not found: Safari"));
  });

  it("sends the word remember alone to the agent", async () => {
    const fake = mountLauncher();
    const field = await readyField();
    await run(field, "remember");
    await waitFor(() => expect(fake.callsOf("send_prompt").at(-1)?.args).toEqual({ prompt: "remember" }));
  });

  it("works without a provider, while other prompts open onboarding instead of being sent", async () => {
    localStorage.setItem("quillark.onboardingComplete", "true");
    const fake = mountLauncher({ configured: false });
    const field = await readyField();
    await screen.findByText("No AI provider configured yet");
    await run(field, "remember tea");
    await waitFor(() => expect(answerBox()).toHaveTextContent('Remembered: "tea"'));
    await run(field, "what time is it");
    expect(screen.queryByRole("textbox", { name: "Prompt" })).toBeNull();
    expect(fake.callsOf("send_prompt")).toHaveLength(3);
  });
});

describe("agent path", () => {
  it("shows steps while running, then the answer and the save button", async () => {
    const fake = mountLauncher({
      answers: { "list files": "Here are **files**" },
      recordedSteps: [{ action: "list_directory", params: { path: "/tmp" } }],
    });
    const field = await readyField();
    fake.hold("send_prompt");
    await type(field, "list files");
    enter(field);
    expect(field).toBeDisabled();
    expect(screen.getByText("Processing...")).toBeInTheDocument();
    act(() => {
      fake.emit("agent-step", { step: 1, kind: "tool_call", tool: "list_directory", summary: "{}" });
      fake.emit("agent-step", { step: 1, kind: "tool_result", tool: "list_directory", summary: "ok" });
      fake.emit("agent-step", { step: 2, kind: "final", summary: "Here" });
    });
    const steps = screen.getByRole("list", { name: "Steps" });
    expect(within(steps).getAllByRole("listitem").map((li) => li.textContent)).toEqual([
      "1. Calling list_directory",
      "1. Result list_directory",
    ]);
    act(() => fake.release("send_prompt"));
    await waitFor(() => expect(answerBox()).toHaveTextContent("Here are files"));
    expect(screen.queryByRole("list", { name: "Steps" })).toBeNull();
    const save = await screen.findByRole("button", { name: "Save as workflow" });
    expect(save).toHaveAttribute("title", "1 step");
    expect(fake.callsOf("send_prompt").at(-1)?.args).toEqual({ prompt: "list files" });
  });

  it("offers no workflow under a local command's answer: the steps were the run's before", async () => {
    const fake = mountLauncher({
      apps: ["Safari"],
      answers: { "list files": "Here are files" },
      recordedSteps: [{ action: "list_directory", params: { path: "/tmp" } }],
    });
    const field = await readyField();
    const locals = ["remember buy bread", "my notes", "forget all", "Safari"];
    for (const local of locals) {
      await run(field, "list files");
      await screen.findByRole("button", { name: "Save as workflow" });
      await run(field, local);
      await waitFor(() => expect(answerBox()).not.toHaveTextContent("Here are files"));
      await waitFor(() => expect(field).not.toBeDisabled());
      expect(screen.queryByRole("button", { name: "Save as workflow" }), local).toBeNull();
    }
    // The run after them records its own steps again.
    await run(field, "list files");
    await screen.findByRole("button", { name: "Save as workflow" });
    expect(fake.callsOf("save_workflow")).toHaveLength(0);
  });

  it("classifies a failure, retries the last prompt and dismisses", async () => {
    const fake = mountLauncher({ answers: { "do it": { error: "Tool 'x' failed: boom" } } });
    const field = await readyField();
    await type(field, "do it");
    enter(field);
    await screen.findByText("A tool failed: Tool 'x' failed: boom");
    await type(field, "something else");
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await waitFor(() => expect(fake.callsOf("send_prompt").at(-1)?.args).toEqual({ prompt: "do it" }));
    await screen.findByText("A tool failed: Tool 'x' failed: boom");
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("Dismiss keeps the answer of a later local command", async () => {
    mountLauncher({ answers: { boom: { error: "weird" } } });
    const field = await readyField();
    await run(field, "boom");
    await screen.findByText("Something went wrong. You can retry your last request.");
    await run(field, "remember keep me");
    await screen.findByText(/Remembered: "keep me"/);
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(answerBox()).toHaveTextContent('Remembered: "keep me"');
  });

  it("offers the settings for a provider error", async () => {
    mountLauncher({ answers: { hi: { error: "No OpenAI API key configured. Add one in Settings → Provider." } } });
    const field = await readyField();
    await run(field, "hi");
    await screen.findByText("Couldn't reach the AI provider. Check your API key in Settings.");
    fireEvent.click(screen.getByRole("button", { name: "Open Settings" }));
    expect(screen.queryByRole("alert")).toBeNull();
    // The settings panel opens and the prompt area gives way.
    expect(screen.queryByRole("textbox", { name: "Prompt" })).toBeNull();
  });

  it("shows the budget hint under a budget stop", async () => {
    mountLauncher({ answers: { go: "Reached the step budget (10) for this task — stopped to avoid runaway cost. Raise it in Settings." } });
    const field = await readyField();
    await run(field, "go");
    await screen.findByRole("button", { name: "Raise limit in Settings" });
  });

  it("offers the mail follow-up, and Enter on Yes only fills the prompt", async () => {
    const fake = mountLauncher({ answers: { "check inbox": "3 new mails. Do you want to read the email content?" } });
    const field = await readyField();
    await run(field, "check inbox");
    const list = await screen.findByRole("listbox", { name: "Suggestions" });
    expect(within(list).getAllByRole("option").map((o) => o.textContent)).toEqual([
      expect.stringContaining("Yes"),
      expect.stringContaining("No"),
    ]);
    const before = fake.callsOf("send_prompt").length;
    enter(field);
    expect(field.value).toBe("read email");
    expect(fake.callsOf("send_prompt")).toHaveLength(before);
  });
});

describe("suggestions", () => {
  it("quits a running app through the agent", async () => {
    const fake = mountLauncher({ apps: ["Music", "Safari"], running: ["Music"] });
    const field = await readyField();
    await type(field, "quit mus");
    const option = await screen.findByRole("option");
    expect(option).toHaveTextContent("Running");
    fireEvent.keyDown(field, { key: "Tab" });
    await waitFor(() => expect(fake.callsOf("send_prompt").at(-1)?.args).toEqual({ prompt: "Quit Music" }));
  });

  it("opens an app from an Open suggestion without the model", async () => {
    const fake = mountLauncher({ apps: ["Music", "Musescore"] });
    const field = await readyField();
    await type(field, "open mus");
    expect(await screen.findAllByRole("option")).toHaveLength(2);
    fireEvent.keyDown(field, { key: "ArrowDown" });
    fireEvent.keyDown(field, { key: "ArrowDown" });
    enter(field);
    await waitFor(() => expect(fake.callsOf("open_application")[0]?.args).toEqual({ appName: "Musescore" }));
  });

  it("shows no list for a mail prompt", async () => {
    mountLauncher();
    const field = await readyField();
    await type(field, "check mail");
    await new Promise((r) => setTimeout(r, 20));
    expect(screen.queryByRole("listbox")).toBeNull();
  });
});

describe("keys and events", () => {
  it("Escape clears the answer, then hides the list", async () => {
    mountLauncher();
    const field = await readyField();
    await type(field, "remember x");
    enter(field);
    await screen.findByTestId("response");
    fireEvent.keyDown(field, { key: "Escape" });
    expect(screen.queryByTestId("response")).toBeNull();
    await type(field, "remind");
    await screen.findByRole("listbox");
    fireEvent.keyDown(field, { key: "Escape" });
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  it("Ctrl+, toggles the command menu; Escape closes it; Quit uses the bridge", async () => {
    const fake = mountLauncher();
    await readyField();
    fireEvent.keyDown(document, { key: ",", ctrlKey: true });
    expect(screen.getByText("Smart Workflows")).toBeInTheDocument();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByText("Smart Workflows")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Settings Menu" }));
    expect(screen.getByRole("button", { name: "Close menu" })).toHaveAttribute("title", "Close (Esc)");
    fireEvent.click(screen.getByText("Quit quillARK"));
    await waitFor(() => expect(fake.callsOf("app.quit")).toHaveLength(1));
    expect(screen.queryByText("Smart Workflows")).toBeNull();
  });

  it("Escape closes settings before the library", async () => {
    const fake = mountLauncher();
    await readyField();
    fireEvent.keyDown(document, { key: "k", ctrlKey: true });
    act(() => fake.emit("open-settings", null));
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("textbox", { name: "Prompt" })).toBeNull(); // the library is still up
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.getByRole("textbox", { name: "Prompt" })).toBeInTheDocument();
  });

  it("Ctrl+K closes the workflows view and opens the library", async () => {
    const fake = mountLauncher();
    await readyField();
    act(() => fake.emit("open-workflows", null));
    await waitFor(() => expect(fake.callsOf("window.center").length).toBeGreaterThan(0));
    expect(fake.callsOf("window.setSize").at(-1)?.args.width).toBe(800);
    fireEvent.keyDown(document, { key: "k", metaKey: true });
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.getByRole("textbox", { name: "Prompt" })).toBeInTheDocument();
    await waitFor(() => expect(fake.callsOf("window.setSize").at(-1)?.args.width).toBe(600));
    // Back where the first placement put it, not where the wide mode centred it.
    await waitFor(() => expect(fake.callsOf("window.setPosition").map((c) => c.args)).toEqual([{ x: 660, y: 216 }, { x: 660, y: 216 }]));
  });

  it("approves a request and new-session clears the card", async () => {
    const fake = mountLauncher();
    await readyField();
    act(() => fake.emit("approval-request", { id: "appr-1", tool: "write_file", args: { path: "/tmp/a" }, risk: "medium" }));
    expect(screen.getByText("Approval required")).toBeInTheDocument();
    expect(screen.getByTestId("risk-pill")).toHaveTextContent("medium risk");
    expect(screen.getByText(/"path": "\/tmp\/a"/)).toBeInTheDocument();
    const approve = screen.getByRole("button", { name: "Approve" });
    await waitFor(() => expect(approve).toHaveAttribute("aria-disabled", "false"), { timeout: 3000 });
    fireEvent.click(approve);
    expect(screen.queryByText("Approval required")).toBeNull();
    expect(fake.callsOf("respond_approval")[0].args).toEqual({ requestId: "appr-1", approved: true });

    act(() => fake.emit("approval-request", { id: "appr-2", tool: "x", risk: "high" }));
    expect(screen.getByText("{}")).toBeInTheDocument();
    act(() => fake.emit("new-session", null));
    expect(screen.queryByText("Approval required")).toBeNull();
  });

  it("drops event payloads that are not records", async () => {
    const fake = mountLauncher();
    const field = await readyField();
    fake.hold("send_prompt");
    await run(field, "zz");
    act(() => {
      fake.emit("agent-step", null);
      fake.emit("agent-step", "text");
      fake.emit("approval-request", null);
      fake.emit("approval-request", 42);
      fake.emit("agent-step", { step: 1, kind: "budget" });
    });
    expect(screen.getAllByRole("listitem").map((li) => li.textContent)).toEqual(["1. Result"]);
    expect(screen.queryByText("Approval required")).toBeNull();
    act(() => fake.release("send_prompt"));
  });

  it("shows a pending approval above an overlay", async () => {
    const fake = mountLauncher();
    await readyField();
    act(() => fake.emit("open-settings", null));
    act(() => fake.emit("approval-request", { id: "appr-3", tool: "run", risk: "unknown" }));
    expect(screen.getByText("Approval required")).toBeInTheDocument();
    expect(screen.getByTestId("risk-pill")).toHaveAttribute("data-risk-style", "neutral");
  });
});

describe("window sizing", () => {
  it("fits the content, caps it at 60 % of the screen and ignores 2 px changes", async () => {
    const fake = mountLauncher({
      monitors: [{ name: "m", size: { width: 5760, height: 3600 }, position: { x: 0, y: 0 }, scaleFactor: 2 }],
    });
    await readyField();
    const content = screen.getByTestId("content");
    let h = 1200;
    Object.defineProperty(content, "scrollHeight", { configurable: true, get: () => h });
    const field = screen.getByRole("textbox", { name: "Prompt" }) as HTMLTextAreaElement;
    await type(field, "a");
    await waitFor(() => expect(fake.window.height).toBe(1080));
    expect(content.style.maxHeight).toBe("1070px");
    h = 300;
    await type(field, "ab");
    await waitFor(() => expect(fake.window.height).toBe(310));
    expect(content.style.maxHeight).toBe("");
    const resizes = fake.callsOf("window.setSize").length;
    h = 302;
    await type(field, "abc");
    await new Promise((r) => setTimeout(r, 400));
    expect(fake.callsOf("window.setSize")).toHaveLength(resizes);
    h = 304;
    await type(field, "abcd");
    await waitFor(() => expect(fake.window.height).toBe(314));
  });
});

describe("window sizing after the wide mode", () => {
  it("returns to width 600 even when the height matches", async () => {
    const fake = mountLauncher();
    await readyField();
    const content = screen.getByTestId("content");
    Object.defineProperty(content, "scrollHeight", { configurable: true, get: () => 590 });
    act(() => fake.emit("open-workflows", null));
    await waitFor(() => expect(fake.window).toMatchObject({ width: 800, height: 600 }));
    fireEvent.keyDown(document, { key: "Escape" });
    await waitFor(() => expect(fake.window).toMatchObject({ width: 600, height: 600 }));
  });

  it("goes back to where it stood before the wide mode centred it", async () => {
    const fake = mountLauncher();
    await readyField();
    await waitFor(() => expect(fake.window).toMatchObject({ x: 660, y: 216 }));
    act(() => fake.emit("open-workflows", null));
    await waitFor(() => expect(fake.window).toMatchObject({ width: 800, x: 560 }));
    fireEvent.keyDown(document, { key: "Escape" });
    await waitFor(() => expect(fake.window).toMatchObject({ width: 600, x: 660, y: 216 }));
  });
});

describe("save as workflow", () => {
  it("saves a trimmed name once; blanks save nothing", async () => {
    vi.spyOn(Date, "now").mockReturnValue(1700000000000);
    const steps = [
      { action: "a", params: {} },
      { action: "b", params: null },
      { action: "c", params: [1] },
    ];
    const fake = mountLauncher({ answers: { run: "ok" }, recordedSteps: steps });
    const field = await readyField();
    await run(field, "run");
    const button = await screen.findByRole("button", { name: "Save as workflow" });
    expect(button).toHaveAttribute("title", "3 steps");
    fireEvent.click(button);
    const name = screen.getByPlaceholderText("Workflow name");
    expect(name).toHaveFocus();
    fireEvent.change(name, { target: { value: "   " } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(fake.callsOf("save_workflow")).toHaveLength(0);
    fireEvent.change(screen.getByPlaceholderText("Workflow name"), { target: { value: "    Morning  " } });
    fireEvent.keyDown(screen.getByPlaceholderText("Workflow name"), { key: "Enter" });
    await screen.findByText("Saved as workflow");
    const sent = fake.callsOf("save_workflow")[0].args.workflow as Record<string, unknown>;
    expect(Object.keys(sent)).toEqual(["id", "name", "description", "icon", "steps"]);
    expect(sent).toEqual({ id: "wf-1700000000000", name: "Morning", description: "Saved from agent run", icon: "⚡", steps });
    vi.restoreAllMocks();
  });

  it("stays in the naming form when saving fails", async () => {
    const fake = mountLauncher({ answers: { run: "ok" }, recordedSteps: [{ action: "a", params: {} }] });
    fake.setHandler("save_workflow", () => Promise.reject("Failed to save workflow: disk full"));
    const field = await readyField();
    await run(field, "run");
    fireEvent.click(await screen.findByRole("button", { name: "Save as workflow" }));
    const name = screen.getByPlaceholderText("Workflow name");
    fireEvent.change(name, { target: { value: "W" } });
    fireEvent.keyDown(screen.getByPlaceholderText("Workflow name"), { key: "Enter" });
    await waitFor(() => expect(fake.callsOf("save_workflow")).toHaveLength(1));
    expect(screen.getByPlaceholderText("Workflow name")).toHaveValue("W");
    expect(screen.queryByText(/disk full/)).toBeNull();
  });
});

describe("focus", () => {
  it("puts the caret in the field when start-up and a run are over", async () => {
    const fake = mountLauncher({ answers: { zz: "done" } });
    const field = await readyField();
    await waitFor(() => expect(field).toHaveFocus());
    fake.hold("send_prompt");
    await run(field, "zz");
    expect(field).toBeDisabled();
    act(() => fake.release("send_prompt"));
    await waitFor(() => expect(field).toHaveFocus());
  });
});

describe("focus comes back to the prompt", () => {
  const caretAtEnd = (field: HTMLTextAreaElement) => {
    expect(field).toHaveFocus();
    expect([field.selectionStart, field.selectionEnd]).toEqual([field.value.length, field.value.length]);
  };
  // Focus elsewhere, caret at the start: what closing an overlay or hiding the window leaves.
  const lose = (field: HTMLTextAreaElement) => {
    field.setSelectionRange(0, 0);
    field.blur();
  };

  it.each([
    { name: "the command menu", open: () => fireEvent.keyDown(document, { key: ",", ctrlKey: true }) },
    { name: "the command library", open: () => fireEvent.keyDown(document, { key: "k", ctrlKey: true }) },
    { name: "the settings", open: (fake: FakeBridge) => act(() => fake.emit("open-settings", null)) },
  ])("with the caret at the end when $name closes", async ({ open }) => {
    const fake = mountLauncher();
    const field = await readyField();
    await type(field, "draft prompt");
    await waitFor(() => expect(field).toHaveFocus());
    lose(field);
    open(fake);
    expect(screen.queryByRole("textbox", { name: "Prompt" })).toBeNull();
    fireEvent.keyDown(document, { key: "Escape" });
    const back = screen.getByRole("textbox", { name: "Prompt" }) as HTMLTextAreaElement;
    expect(back.value).toBe("draft prompt");
    await waitFor(() => caretAtEnd(back));
  });

  it.each([
    { name: "the library, by its close button", open: () => fireEvent.keyDown(document, { key: "k", ctrlKey: true }), close: "Close library" },
    { name: "the settings, by their close button", open: (fake: FakeBridge) => act(() => fake.emit("open-settings", null)), close: "Close settings" },
    { name: "the workflows view, by its close button", open: (fake: FakeBridge) => act(() => fake.emit("open-workflows", null)), close: "Close workflows" },
  ])("with the caret at the end when $name closes", async ({ open, close }) => {
    const fake = mountLauncher();
    const field = await readyField();
    await type(field, "draft prompt");
    lose(field);
    open(fake);
    fireEvent.click(await screen.findByRole("button", { name: close }));
    const back = (await screen.findByRole("textbox", { name: "Prompt" })) as HTMLTextAreaElement;
    await waitFor(() => caretAtEnd(back));
  });

  it("after the answer is closed with its button", async () => {
    mountLauncher();
    const field = await readyField();
    await run(field, "remember the milk");
    await screen.findByTestId("response");
    const close = screen.getByRole("button", { name: "Clear response" });
    close.focus();
    fireEvent.click(close);
    expect(screen.queryByTestId("response")).toBeNull();
    await waitFor(() => caretAtEnd(field));
  });

  it.each([
    { name: "saved as a workflow", finish: (name: HTMLElement) => fireEvent.keyDown(name, { key: "Enter" }), left: "Saved as workflow" },
    { name: "saved as a workflow with the Save button", finish: () => fireEvent.click(screen.getByRole("button", { name: "Save" })), left: "Saved as workflow" },
    { name: "the naming form is left with Escape", finish: (name: HTMLElement) => fireEvent.keyDown(name, { key: "Escape" }), left: null },
  ])("after the run is $name", async ({ finish, left }) => {
    mountLauncher({ answers: { run: "ok" }, recordedSteps: [{ action: "a", params: {} }] });
    const field = await readyField();
    await run(field, "run");
    fireEvent.click(await screen.findByRole("button", { name: "Save as workflow" }));
    const name = screen.getByPlaceholderText("Workflow name");
    expect(name).toHaveFocus();
    fireEvent.change(name, { target: { value: "Mine" } });
    finish(name);
    if (left) await screen.findByText(left);
    await waitFor(() => caretAtEnd(screen.getByRole("textbox", { name: "Prompt" }) as HTMLTextAreaElement));
  });

  it("after a suggestion is picked", async () => {
    mountLauncher();
    const field = await readyField();
    await type(field, "calendar");
    const list = await screen.findByRole("listbox");
    const item = within(list).getAllByRole("option")[0];
    lose(field);
    fireEvent.click(item);
    expect(field.value).not.toBe("calendar");
    await waitFor(() => caretAtEnd(field));
  });

  it("with the caret at the end whenever the window is shown", async () => {
    const fake = mountLauncher();
    const field = await readyField();
    await type(field, "half typed");
    await waitFor(() => expect(field).toHaveFocus());
    lose(field);
    act(() => fake.focus(false));
    act(() => fake.focus(true));
    await waitFor(() => caretAtEnd(field));
  });
});

describe("readiness drop-down", () => {
  const pill = () => screen.getByRole("button", { name: /^App health status/ });
  const dropdown = () => screen.queryByTestId("readiness-dropdown");

  it("floats over the content: the prompt stays in place", async () => {
    mountLauncher();
    const field = await readyField();
    fireEvent.click(pill());
    expect(dropdown()).toBeInTheDocument();
    // Nothing is inserted between the header and the prompt area.
    const content = screen.getByTestId("content");
    expect(content.children[1]).toContainElement(field);
  });

  it("closes on Escape only after the overlays, before the answer", async () => {
    mountLauncher();
    const field = await readyField();
    await type(field, "remember milk");
    enter(field);
    await screen.findByTestId("response");
    fireEvent.click(pill());
    fireEvent.keyDown(document, { key: "k", ctrlKey: true });
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.getByRole("textbox", { name: "Prompt" })).toBeInTheDocument();
    expect(dropdown()).toBeInTheDocument();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(dropdown()).toBeNull();
    expect(answerBox()).toBeInTheDocument();
  });

  it.each([
    { fix: "Set up", opens: "onboarding", health: { provider: { ok: false, message: "No API key" }, permissions: { accessibility: true, screenRecording: true } } },
    { fix: "Open Settings", opens: "settings-panel", health: { provider: { ok: true, message: "ok" }, permissions: { accessibility: false, screenRecording: true } } },
  ])("closes before its $fix opens the view it names", async ({ fix, opens, health }) => {
    localStorage.setItem("quillark.onboardingComplete", "true");
    mountLauncher({ health: { ...health, mcp: { serversTotal: 1, serversStarted: 1, tools: 3 } } });
    await readyField();
    fireEvent.click(pill());
    fireEvent.click(await within(dropdown()!).findByRole("button", { name: fix }));
    expect(await screen.findByTestId(opens)).toBeInTheDocument();
    expect(dropdown()).toBeNull();
    expect(pill()).toHaveAttribute("aria-expanded", "false");
    localStorage.clear();
  });

  it("closes before the damaged settings file's Open Settings opens the panel", async () => {
    mountLauncher({ settingsProblem: "settings.json could not be read (EOF); the defaults are in use" });
    await readyField();
    fireEvent.click(pill());
    const row = (await within(dropdown()!).findByText("Settings file")).closest("li")!;
    fireEvent.click(within(row as HTMLElement).getByRole("button", { name: "Open Settings" }));
    expect(await screen.findByTestId("settings-panel")).toBeInTheDocument();
    expect(dropdown()).toBeNull();
  });

  it("shows a damaged store as a row of its own, whose Open Settings opens the panel that says so too", async () => {
    const problem = STORE_PROBLEM;
    mountLauncher({ storeProblem: problem });
    await readyField();
    fireEvent.click(pill());
    const row = (await within(dropdown()!).findByText("Local store")).closest("li")!;
    expect(row).toHaveTextContent("the damaged file is kept as /h/quillark.db.damaged-20261217T101500Z");
    fireEvent.click(within(row as HTMLElement).getByRole("button", { name: "Open Settings" }));
    const panel = await screen.findByTestId("settings-panel");
    expect(await within(panel).findByText(problem)).toBeInTheDocument();
  });

  it("never shows together with the command menu", async () => {
    mountLauncher();
    await readyField();
    fireEvent.click(pill());
    fireEvent.keyDown(document, { key: ",", ctrlKey: true });
    expect(screen.getByText("Smart Workflows")).toBeInTheDocument();
    expect(dropdown()).toBeNull();
    fireEvent.click(pill());
    expect(dropdown()).toBeInTheDocument();
    expect(screen.queryByText("Smart Workflows")).toBeNull();
  });
});

describe("readiness taken again", () => {
  const checks = (fake: FakeBridge) => fake.callsOf("health_check").length;

  it("when the settings panel or the wizard closes, and after a run fails at the provider", async () => {
    const fake = mountLauncher({
      health: { provider: { ok: false, message: "No OpenAI API key configured." }, mcp: { serversTotal: 1, serversStarted: 1, tools: 3 }, permissions: { accessibility: true, screenRecording: true, automation: true } },
      answers: { "zz key": { error: "No OpenAI API key configured. Add one in Settings → Provider." }, "zz tool": { error: "Tool x failed: boom" } },
    });
    await readyField();
    await waitFor(() => expect(checks(fake)).toBe(1));
    const steps: [string, () => void | Promise<void>][] = [
      ["settings closed", async () => {
        fireEvent.keyDown(document, { key: ",", ctrlKey: true });
        fireEvent.click(screen.getByRole("menuitem", { name: /^Settings/ }));
        await screen.findByTestId("settings-panel");
        fireEvent.keyDown(document, { key: "Escape" });
      }],
      ["wizard skipped", async () => {
        fireEvent.click(screen.getByRole("button", { name: /^App health status/ }));
        fireEvent.click(await screen.findByRole("button", { name: "Set up" }));
        await screen.findByTestId("onboarding");
        fireEvent.click(screen.getByRole("button", { name: "Skip" }));
      }],
      ["provider error", async () => run(await readyField(), "zz key")],
    ];
    let want = 1;
    for (const [name, step] of steps) {
      await step();
      want += 1;
      await waitFor(() => expect(checks(fake), name).toBe(want));
    }
    // A run that fails elsewhere leaves the report alone.
    await run(await readyField(), "zz tool");
    await screen.findByText(/^A tool failed/);
    expect(checks(fake)).toBe(want);
  });
});

describe("a re-check asked during a check", () => {
  it("runs once more when the running check ends, however often it was asked; the pill shows the latest report", async () => {
    const report = (ok: boolean) => ({
      provider: { ok, message: ok ? "Key stored" : "No API key" },
      mcp: { serversTotal: 1, serversStarted: 1, tools: 3 },
      permissions: { accessibility: true, screenRecording: true },
    });
    const fake = mountLauncher({ health: report(false) });
    await readyField();
    const pill = () => screen.getByRole("button", { name: /^App health status/ });
    await waitFor(() => expect(pill()).toHaveTextContent("Issues"));
    const before = fake.callsOf("health_check").length;
    // A check that the focus started is still running when the key is stored.
    fake.hold("health_check");
    act(() => fake.focus(true));
    await waitFor(() => expect(fake.heldCount("health_check")).toBe(1));
    fake.setHandler("health_check", () => Promise.resolve(report(true)));
    for (let i = 0; i < 3; i++) {
      act(() => fake.focus(true));
      act(() => void document.dispatchEvent(new Event("visibilitychange")));
    }
    expect(fake.callsOf("health_check")).toHaveLength(before + 1);
    await act(async () => fake.release("health_check", { value: report(false) }));
    await waitFor(() => expect(pill()).toHaveTextContent("Ready"));
    expect(fake.callsOf("health_check")).toHaveLength(before + 2);
    // Nothing asked meanwhile: no further check.
    await act(async () => {});
    expect(fake.callsOf("health_check")).toHaveLength(before + 2);
    expect(screen.getByTestId("readiness-dot")).not.toHaveClass("animate-pulse");
  });
});

describe("readiness after the tray's restart", () => {
  it("is read again when the window gains the focus, and shows what the back end has now", async () => {
    const mcp = { serversTotal: 2, serversStarted: 2, tools: 9, configPath: "/w/mcp-servers/config.json", startError: "" };
    const health = { provider: { ok: true, message: "Ollama reachable" }, mcp, permissions: { accessibility: true, screenRecording: true } };
    const fake = mountLauncher({ health });
    await readyField();
    const pill = () => screen.getByRole("button", { name: /^App health status/ });
    await waitFor(() => expect(pill()).toHaveTextContent("Ready"));
    // The configuration broke and the tray restarted the servers: nothing tells the page.
    const broken = "Failed to parse config: trailing comma at line 1 column 40";
    fake.setHandler("health_check", () => Promise.resolve({ ...health, mcp: { ...mcp, serversStarted: 0, tools: 0, startError: broken } }));
    const before = fake.callsOf("health_check").length;
    act(() => fake.focus(false));
    expect(fake.callsOf("health_check")).toHaveLength(before);
    act(() => fake.focus(true));
    await waitFor(() => expect(pill()).toHaveTextContent("Issues"));
    fireEvent.click(pill());
    expect(screen.getByText("0/2 started · 0 tools")).toBeInTheDocument();
    expect(screen.getByTestId("check-detail")).toHaveTextContent(`${broken} (in /w/mcp-servers/config.json)`);
    // Mended and restarted again; shown without the focus this time.
    fake.setHandler("health_check", () => Promise.resolve(health));
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    await waitFor(() => expect(pill()).toHaveTextContent("Ready"));
    expect(screen.getByText("2/2 started · 9 tools")).toBeInTheDocument();
    expect(screen.queryByTestId("check-detail")).toBeNull();
  });
});

describe("start-up height", () => {
  it("fits the window to the prompt area even when a fit overtakes the first placement", async () => {
    // The content measures 300 px during start-up and 85 px after.
    let h = 300;
    const proto = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "scrollHeight");
    Object.defineProperty(HTMLElement.prototype, "scrollHeight", {
      configurable: true,
      get(this: HTMLElement) {
        return this.dataset.testid === "content" ? h : 0;
      },
    });
    // A resize observer that reports at once, and a slow move: the fit of the
    // start-up screen lands while the first placement is still under way.
    const observers: ResizeObserverCallback[] = [];
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(cb: ResizeObserverCallback) {
          observers.push(cb);
        }
        observe() {
          setTimeout(() => observers.forEach((cb) => cb([], this as unknown as ResizeObserver)), 5);
        }
        disconnect() {}
      },
    );
    try {
      const fake = createFakeBridge({});
      const move = fake.api.window.setPosition;
      fake.api.window.setPosition = (x: number, y: number) =>
        new Promise<void>((r) => setTimeout(() => void move(x, y).then(r), 80));
      fake.hold("send_prompt");
      window.quillark = fake.api;
      render(<LauncherWindow />);
      await waitFor(() => expect(fake.callsOf("window.setPosition")).toHaveLength(1));
      await new Promise((r) => setTimeout(r, 150));
      h = 85;
      act(() => fake.release("send_prompt", { error: "No OpenAI API key configured" }));
      await readyField();
      await waitFor(() => expect(fake.window.height).toBe(100));
    } finally {
      vi.unstubAllGlobals();
      if (proto) Object.defineProperty(HTMLElement.prototype, "scrollHeight", proto);
    }
  });
});
