// The panel's frame, the Permissions and Security tabs, and how edits are saved.
import { describe, expect, it } from "vitest";
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { mountLauncher, readyField } from "../testing/render";
import { mountPanel, openTab, saves } from "./testing";

const tabs = () => screen.getAllByRole("tab").map((t) => t.textContent);
const current = () => screen.getByRole("tab", { selected: true }).textContent;
const rows = () => within(screen.getByRole("list", { name: "Permissions" })).getAllByRole("listitem");

describe("frame", () => {
  it("opens on Permissions with six tabs, the footer, and each opening read done once", async () => {
    const { fake, onClose } = mountPanel();
    expect(tabs()).toEqual(["Permissions", "General", "Security", "Triggers", "Audit", "History"]);
    expect(current()).toBe("Permissions");
    expect(screen.getByRole("heading", { name: "Settings" })).toBeInTheDocument();
    expect(screen.getByText("12 permissions")).toBeInTheDocument();
    expect(screen.getByText("Click category to filter • ESC Close")).toBeInTheDocument();
    await waitFor(() => expect(fake.callsOf("get_log_path")).toHaveLength(1));
    await act(async () => {});
    const counts = Object.fromEntries(
      ["get_settings", "get_settings_problem", "get_store_problem", "get_system_prompt", "get_log_path", "check_permissions", "has_api_key_cmd"].map((c) => [
        c,
        fake.callsOf(c).length,
      ]),
    );
    expect(counts).toEqual({
      get_settings: 1,
      get_settings_problem: 1,
      get_store_problem: 1,
      get_system_prompt: 1,
      get_log_path: 1,
      check_permissions: 1,
      has_api_key_cmd: 3,
    });
    expect(fake.callsOf("has_api_key_cmd").map((c) => c.args.provider)).toEqual(["openai", "anthropic", "openrouter"]);
    expect(fake.callsOf("save_settings")).toHaveLength(0);
    // Tabs other than the three lists read nothing when chosen.
    for (const t of ["General", "Security", "Permissions"]) fireEvent.click(screen.getByRole("tab", { name: t }));
    await act(async () => {});
    expect(fake.calls.length).toBe(9);
    const close = screen.getByTitle("Close (ESC)");
    fireEvent.click(close);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("opens from the command menu, closes first on Escape, and starts over on the next opening", async () => {
    const fake = mountLauncher();
    await readyField();
    const openFromMenu = () => {
      fireEvent.click(screen.getByRole("button", { name: "Settings Menu" }));
      fireEvent.click(screen.getByRole("menuitem", { name: /^Settings/ }));
    };
    openFromMenu();
    const panel = await screen.findByTestId("settings-panel");
    expect(panel.style.height).toBe("520px");
    expect(screen.queryByRole("textbox", { name: "Prompt" })).toBeNull();
    fireEvent.click(screen.getByRole("tab", { name: "Security" }));
    // The command menu open on top: Escape closes the panel first.
    fireEvent.click(screen.getByRole("button", { name: "Settings Menu" }));
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByTestId("settings-panel")).toBeNull();
    expect(screen.getByRole("menu")).toBeInTheDocument();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();

    openFromMenu();
    await screen.findByTestId("settings-panel");
    expect(current()).toBe("Permissions");
    await waitFor(() => expect(fake.callsOf("get_system_prompt")).toHaveLength(2));
    fireEvent.click(screen.getByTitle("Close (ESC)"));
    expect(await readyField()).toBeInTheDocument();
  }, 20000);
});

describe("Permissions tab", () => {
  it("derives statuses from check_permissions; entries without a probe are Unknown", async () => {
    const { fake } = mountPanel({ permissions: { accessibility: false, screenRecording: true, automation: true } });
    await waitFor(() => expect(rows().find((r) => r.textContent?.includes("Screen Recording"))).toHaveAttribute("data-state", "granted"));
    const byName = Object.fromEntries(rows().map((r) => [r.querySelector("p span")!.textContent, r]));
    expect(Object.keys(byName)).toEqual([
      "Apple Events (Automation)", "System Events", "Finder Access", "Safari Automation", "Music App Automation",
      "Spotify Automation", "Chrome Automation", "Screen Recording", "Microphone Access", "Speech Recognition",
      "Network Access", "Bluetooth Control",
    ]);
    const state = (n: string) => [byName[n].dataset.state, !!within(byName[n]).queryByRole("button", { name: "Open Settings" })];
    expect(state("System Events")).toEqual(["denied", true]);
    expect(state("Apple Events (Automation)")).toEqual(["granted", false]);
    expect(state("Finder Access")).toEqual(["unknown", true]);
    expect(state("Network Access")).toEqual(["unknown", false]);
    expect(state("Bluetooth Control")).toEqual(["unknown", false]);
    expect(within(byName["System Events"]).getByText("Denied")).toBeInTheDocument();
    expect(within(byName["Finder Access"]).getByText("Unknown")).toBeInTheDocument();
    expect(within(byName["System Events"]).getByText("req")).toBeInTheDocument();
    expect(within(byName["Safari Automation"]).queryByText("req")).toBeNull();
    const summary = within(screen.getByLabelText("Permission Summary"));
    expect(summary.getAllByText(/^\d+$/).map((e) => e.textContent)).toEqual(["6", "1", "5"]);

    fireEvent.click(within(byName["System Events"]).getByRole("button", { name: "Open Settings" }));
    fireEvent.click(within(byName["Microphone Access"]).getByRole("button", { name: "Open Settings" }));
    await waitFor(() => expect(fake.callsOf("open_permission_settings").map((c) => c.args)).toEqual([{ kind: "accessibility" }, { kind: "microphone" }]));
  });

  it("shows the kinds this desktop has no counterpart for as not needed, and why Open Settings opened nothing", async () => {
    const byHand = "No settings program found (GNOME, KDE, Xfce, Cinnamon, MATE, LXQt). Open your system settings by hand and go to Privacy → Microphone.";
    const { fake } = mountPanel(
      { permissions: { accessibility: true, screenRecording: true, automation: true, notNeeded: ["files", "automation", "speech_recognition"] } },
      (f) => f.setHandler("open_permission_settings", () => Promise.reject(byHand)),
    );
    await waitFor(() => expect(rows().find((r) => r.textContent?.includes("Safari"))).toHaveAttribute("data-state", "not_needed"));
    const byName = Object.fromEntries(rows().map((r) => [r.querySelector("p span")!.textContent, r]));
    // [name, state, words, Open Settings offered, marked required]
    const cases: [string, string, string, boolean, boolean][] = [
      ["Apple Events (Automation)", "not_needed", "Not needed on Linux", false, false],
      ["Safari Automation", "not_needed", "Not needed on Linux", false, false],
      ["Music App Automation", "not_needed", "Not needed on Linux", false, false],
      ["Finder Access", "not_needed", "Not needed on Linux", false, false],
      ["Speech Recognition", "not_needed", "Not needed on Linux", false, false],
      ["System Events", "granted", "Granted", false, true],
      ["Screen Recording", "granted", "Granted", false, false],
      ["Microphone Access", "unknown", "Unknown", true, false],
      ["Network Access", "unknown", "Unknown", false, true],
    ];
    for (const [name, state, words, button, required] of cases) {
      expect(byName[name].dataset.state, name).toBe(state);
      expect(within(byName[name]).getByText(words), name).toBeInTheDocument();
      expect(!!within(byName[name]).queryByRole("button", { name: "Open Settings" }), name).toBe(button);
      expect(!!within(byName[name]).queryByText("req"), name).toBe(required);
    }
    expect(screen.queryByText("Not needed on macOS")).toBeNull();
    const summary = within(screen.getByLabelText("Permission Summary"));
    expect(summary.getAllByText(/^\d+$/).map((e) => e.textContent)).toEqual(["2", "0", "3", "7"]);
    expect(summary.getByText("Not needed on Linux")).toBeInTheDocument();

    fireEvent.click(within(byName["Microphone Access"]).getByRole("button", { name: "Open Settings" }));
    expect(await within(byName["Microphone Access"]).findByRole("alert")).toHaveTextContent(byHand);
    expect(fake.callsOf("open_permission_settings").map((c) => c.args)).toEqual([{ kind: "microphone" }]);
  });

  it("filters by category with counts; All clears; a failed check leaves every entry Unknown", async () => {
    const { fake } = mountPanel({}, (f) => f.setHandler("check_permissions", () => Promise.reject("not available")));
    await waitFor(() => expect(fake.callsOf("check_permissions")).toHaveLength(1));
    await act(async () => {});
    expect(rows().map((r) => r.dataset.state)).toEqual(Array(12).fill("unknown"));
    const nav = within(screen.getByRole("navigation", { name: "Categories" }));
    expect(nav.getAllByRole("button").map((b) => b.textContent)).toEqual([
      "All12", "System2", "Apps2", "Files1", "Network2", "Media3", "Automation2",
    ]);
    fireEvent.click(nav.getByRole("button", { name: /Media/ }));
    expect(rows().map((r) => r.querySelector("p span")!.textContent)).toEqual(["Music App Automation", "Spotify Automation", "Screen Recording"]);
    expect(screen.getByText("3 permissions")).toBeInTheDocument();
    // The summary counts the whole catalogue.
    expect(within(screen.getByLabelText("Permission Summary")).getAllByText(/^\d+$/).map((e) => e.textContent).reduce((a, b) => a + +b, 0)).toBe(12);
    // The category survives a trip to another tab.
    await openTab(fake, "Audit");
    expect(screen.getByText("3 permissions")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("tab", { name: "Permissions" }));
    fireEvent.click(within(screen.getByRole("navigation", { name: "Categories" })).getByRole("button", { name: /All/ }));
    expect(rows()).toHaveLength(12);
    expect(screen.getByText("12 permissions")).toBeInTheDocument();
  });
});

describe("a settings file that does not read", () => {
  const PROBLEM =
    "settings.json could not be read (duplicate field `provider` at line 3 column 3); the defaults are in use; your file is kept as /h/settings.json.damaged-20261217T101500Z";

  it("says so on every tab until a save replaces the file", async () => {
    const { fake } = mountPanel({ settingsProblem: PROBLEM });
    expect(await screen.findByText(PROBLEM)).toBeInTheDocument();
    await openTab(fake, "Security");
    expect(screen.getByText(PROBLEM)).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Deny" }));
    await waitFor(() => expect(saves(fake)).toHaveLength(1));
    await waitFor(() => expect(screen.queryByText(PROBLEM)).toBeNull());
  });

  it("a refused save leaves the notice", async () => {
    const { fake } = mountPanel({ settingsProblem: PROBLEM });
    await openTab(fake, "Security");
    fake.setHandler("save_settings", () => Promise.reject("Failed to save settings: Permission denied"));
    fireEvent.click(screen.getByRole("button", { name: "Deny" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Settings not saved");
    expect(screen.getByText(PROBLEM)).toBeInTheDocument();
  });
});

describe("a damaged store", () => {
  it("says on every tab how it was found and where its bytes are kept", async () => {
    const problem =
      "quillark.db is damaged (file is not a database); the damaged file is kept as /h/quillark.db.damaged-20261217T101500Z; 0 readable rows were moved to a fresh store; rows SQLite could not read are only in the copy";
    const { fake } = mountPanel({ storeProblem: problem });
    expect(await screen.findByText(problem)).toBeInTheDocument();
    await openTab(fake, "History");
    expect(screen.getByText(problem)).toBeInTheDocument();
  });
});

describe("Security tab", () => {
  const LOADED = { provider: "openai", model: "gpt-4o", security: { globalDefault: "auto", toolOverrides: { write_file: "deny", echo: "auto" }, allowedPaths: ["/srv/a", "/srv/b"] } };
  const lastSecurity = (fake: Parameters<typeof saves>[0]) => saves(fake).at(-1)!.security;

  it("edits the default policy, overrides and paths, saving the whole record each time", async () => {
    const { fake } = mountPanel({ settings: LOADED });
    await openTab(fake, "Security");
    const policy = within(screen.getByRole("group", { name: "Default policy" }));
    expect(policy.getAllByRole("button").map((b) => [b.textContent, b.getAttribute("aria-pressed")])).toEqual([
      ["Auto", "true"], ["Ask", "false"], ["Deny", "false"],
    ]);
    fireEvent.click(policy.getByRole("button", { name: "Deny" }));
    await waitFor(() => expect(saves(fake)).toHaveLength(1));
    // The loaded record merged over the defaults goes back whole.
    expect(saves(fake)[0]).toEqual({
      ...LOADED, ollamaBaseUrl: "http://localhost:11434", maxStepsPerSession: 8, maxCostUsdPerSession: 0.5,
      security: { ...LOADED.security, globalDefault: "deny" },
    });

    const overrides = () => within(screen.getByRole("list", { name: "Per-tool overrides" })).getAllByRole("listitem");
    expect(overrides().map((r) => r.querySelector("span")!.textContent)).toEqual(["write_file", "echo"]);
    fireEvent.change(screen.getByRole("combobox", { name: "Policy for echo" }), { target: { value: "ask" } });
    const tool = screen.getByRole("textbox", { name: "Tool name" }) as HTMLInputElement;
    expect(tool).toHaveAttribute("placeholder", "tool name (e.g. write_file)");
    fireEvent.change(tool, { target: { value: "  write_file " } });
    fireEvent.click(within(tool.parentElement!).getByRole("button", { name: "Add" }));
    expect(tool.value).toBe("");
    fireEvent.change(tool, { target: { value: "run_shell" } });
    fireEvent.click(within(tool.parentElement!).getByRole("button", { name: "Add" }));
    fireEvent.change(tool, { target: { value: "   " } });
    fireEvent.click(within(tool.parentElement!).getByRole("button", { name: "Add" }));
    fireEvent.click(screen.getByRole("button", { name: "Remove echo" }));
    await waitFor(() => expect(saves(fake)).toHaveLength(5));
    expect(lastSecurity(fake)).toMatchObject({ toolOverrides: { write_file: "ask", run_shell: "ask" } });
    expect(Object.keys((lastSecurity(fake) as { toolOverrides: object }).toolOverrides)).toEqual(["write_file", "run_shell"]);

    const path = screen.getByRole("textbox", { name: "Path to allow" }) as HTMLInputElement;
    expect(path).toHaveAttribute("placeholder", "/path/to/allow");
    for (const p of [" /srv/a ", "/srv/a"]) {
      fireEvent.change(path, { target: { value: p } });
      fireEvent.click(within(path.parentElement!).getByRole("button", { name: "Add" }));
    }
    const removes = screen.getAllByRole("button", { name: "Remove /srv/a" });
    expect(removes).toHaveLength(3);
    fireEvent.click(removes[1]);
    await waitFor(() => expect(saves(fake)).toHaveLength(8));
    expect((lastSecurity(fake) as { allowedPaths: string[] }).allowedPaths).toEqual(["/srv/a", "/srv/b", "/srv/a"]);
    expect(fake.scenario.settings).toEqual(saves(fake).at(-1));
  });

  it("a refused save shows its error in red and puts the view back to the last saved record", async () => {
    const { fake } = mountPanel({ settings: LOADED });
    await openTab(fake, "Security");
    fake.setHandler("save_settings", () => Promise.reject("Failed to save settings: Permission denied"));
    fireEvent.click(screen.getByRole("button", { name: "Deny" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Settings not saved: Failed to save settings: Permission denied");
    expect(screen.getByRole("button", { name: "Auto" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByRole("button", { name: "Deny" })).toHaveAttribute("aria-pressed", "false");
    // The next accepted save clears the notice.
    fake.setHandler("save_settings", (a) => {
      fake.scenario.settings = a.settings as Record<string, unknown>;
      return null;
    });
    fireEvent.click(screen.getByRole("button", { name: "Ask" }));
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    expect(screen.getByRole("button", { name: "Ask" })).toHaveAttribute("aria-pressed", "true");
    expect((fake.scenario.settings!.security as { globalDefault: string }).globalDefault).toBe("ask");
  });
});

describe("saving edits", () => {
  it("applies per-keystroke saves in the order typed, so the last edit wins", async () => {
    const { fake } = mountPanel({ settings: { provider: "openai", model: "gpt-4o" } });
    await openTab(fake, "General");
    fake.hold("save_settings");
    const model = screen.getByRole("textbox", { name: "Model" });
    for (const v of ["g", "gp", "gpt-4.1"]) fireEvent.change(model, { target: { value: v } });
    // One save at a time: the next goes out once the one before has its answer.
    for (let n = 1; n <= 3; n++) {
      await waitFor(() => expect(fake.heldCount("save_settings")).toBe(1));
      await act(async () => {});
      expect(fake.callsOf("save_settings")).toHaveLength(n);
      fake.release("save_settings");
      if (n < 3) fake.hold("save_settings");
    }
    await act(async () => {});
    expect(saves(fake).map((s) => s.model)).toEqual(["g", "gp", "gpt-4.1"]);
    expect(fake.scenario.settings!.model).toBe("gpt-4.1");
  });

  it("a refused save in the middle is decided by the later one", async () => {
    const { fake } = mountPanel({ settings: { provider: "openai", model: "gpt-4o" } });
    await openTab(fake, "General");
    let n = 0;
    fake.setHandler("save_settings", (a) => {
      if (++n === 1) return Promise.reject("disk full");
      fake.scenario.settings = a.settings as Record<string, unknown>;
      return null;
    });
    const model = screen.getByRole("textbox", { name: "Model" }) as HTMLInputElement;
    fireEvent.change(model, { target: { value: "x" } });
    fireEvent.change(model, { target: { value: "xy" } });
    await waitFor(() => expect(fake.callsOf("save_settings")).toHaveLength(2));
    await act(async () => {});
    expect(model.value).toBe("xy");
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("closing", () => {
  it.each(["close button", "Escape"])("checks the provider again after closing with the %s", async (how) => {
    localStorage.setItem("quillark.onboardingComplete", "true");
    const fake = mountLauncher({ configured: false });
    await readyField();
    await screen.findByText("No AI provider configured yet");
    fireEvent.click(screen.getByRole("button", { name: "Open Settings" }));
    await screen.findByTestId("settings-panel");
    fake.scenario.keys = { openai: true, anthropic: false, openrouter: false };
    if (how === "Escape") fireEvent.keyDown(document, { key: "Escape" });
    else fireEvent.click(screen.getByTitle("Close (ESC)"));
    await waitFor(() => expect(screen.queryByText("No AI provider configured yet")).toBeNull());
  }, 20000);
});
