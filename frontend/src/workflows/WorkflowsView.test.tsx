import { describe, expect, it, vi } from "vitest";
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { hotkeyLabel, SAMPLE_WORKFLOWS } from "./workflows";
import { mountLauncher, readyField } from "../testing/render";
import type { FakeScenario } from "../testing/fake-bridge";

async function openView(scenario: FakeScenario = {}) {
  const fake = mountLauncher(scenario);
  await readyField();
  act(() => fake.emit("open-workflows", null));
  await screen.findByText("Quick Workflows");
  return fake;
}

const card = (name: string) => screen.getByRole("button", { name: new RegExp(`^${name}`) });
const cardNames = () => within(screen.getByRole("list", { name: "Workflows" })).getAllByRole("button").map((b) => b.textContent);

const STORED = {
  id: "wf-1700000000000",
  name: "Echo twice",
  description: "Says hello",
  icon: "🔁",
  steps: [
    { action: "echo", params: { message: "a" } },
    { action: "echo", params: { message: "b" }, delay: 300 },
  ],
};

describe("workflows view", () => {
  it("shows the four samples when none are stored and sends a sample's steps unchanged", async () => {
    const fake = await openView();
    expect(fake.callsOf("load_workflows")).toHaveLength(1);
    expect(cardNames()).toEqual([
      "Morning Routine" + "Start your productive day" + "4 steps" + "Ctrl+Shift+M",
      "Focus Mode" + "Eliminate distractions" + "4 steps" + "Ctrl+Shift+F",
      "Take a Break" + "Time to rest and recharge" + "4 steps",
      "End of Day" + "Wrap up your work" + "5 steps",
    ].map((t, i) => SAMPLE_WORKFLOWS[i].icon + t));
    fireEvent.click(card("Morning Routine"));
    fireEvent.click(await screen.findByRole("button", { name: /^End of Day/ }));
    await waitFor(() => expect(fake.callsOf("execute_workflow")).toHaveLength(2));
    expect(fake.callsOf("execute_workflow").map((c) => c.args.workflow)).toEqual([SAMPLE_WORKFLOWS[0], SAMPLE_WORKFLOWS[3]]);
    expect(SAMPLE_WORKFLOWS[3].steps.map((s) => [s.action, s.delay])).toEqual([
      ["show_notification", undefined],
      ["quit_app", 1000],
      ["quit_app", 500],
      ["quit_app", 500],
      ["sleep_display", undefined],
    ]);
    // The reply text is not shown.
    expect(screen.queryByText(/Workflow Completed/)).toBeNull();
    expect(fake.callsOf("save_workflow")).toHaveLength(0);
  });

  it("replaces the samples by a stored workflow after a refresh", async () => {
    const fake = await openView();
    expect(cardNames()).toHaveLength(4);
    fake.scenario.workflows = [STORED];
    fake.hold("load_workflows");
    fireEvent.click(screen.getByRole("button", { name: "Refresh workflows" }));
    expect(await screen.findByText("Loading workflows...")).toBeInTheDocument();
    act(() => fake.release("load_workflows"));
    await waitFor(() => expect(cardNames()).toEqual(["🔁Echo twiceSays hello2 steps"]));
    fireEvent.click(card("Echo twice"));
    await waitFor(() => expect(fake.callsOf("execute_workflow").at(-1)?.args.workflow).toEqual(STORED));
  });

  it("marks the running card; a second run moves the mark and the end of either clears it", async () => {
    const fake = await openView();
    fake.hold("execute_workflow");
    fireEvent.click(card("Morning Routine"));
    await waitFor(() => expect(card("Morning Routine")).toBeDisabled());
    expect(within(card("Morning Routine")).getByRole("progressbar")).toBeInTheDocument();
    expect(card("Focus Mode")).toBeEnabled();

    fireEvent.click(card("Focus Mode"));
    await waitFor(() => expect(card("Focus Mode")).toBeDisabled());
    expect(card("Morning Routine")).toBeEnabled();
    expect(screen.getAllByRole("progressbar")).toHaveLength(1);
    expect(fake.heldCount("execute_workflow")).toBe(2);

    await act(async () => fake.release("execute_workflow"));
    await waitFor(() => expect(screen.queryByRole("progressbar")).toBeNull());
    expect(card("Focus Mode")).toBeEnabled();
    await act(async () => fake.release("execute_workflow"));
  });

  it("shows a failed run on its card, shortened, until the next run or a refresh", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const fake = await openView();
    const long = "Step 2 failed: " + "x".repeat(200);
    fake.setHandler("execute_workflow", () => Promise.reject(long));
    fireEvent.click(card("Take a Break"));
    const alert = await within(card("Take a Break")).findByRole("alert");
    expect(alert.textContent).toBe(long.slice(0, 120) + "…");
    expect(errors).toHaveBeenCalledWith("Failed to execute workflow:", expect.objectContaining({ message: long }));
    expect(card("Take a Break")).toBeEnabled();

    // Another card's run leaves it; its own next run clears it.
    fake.setHandler("execute_workflow", () => "ok");
    fireEvent.click(card("Focus Mode"));
    await waitFor(() => expect(fake.callsOf("execute_workflow")).toHaveLength(2));
    expect(within(card("Take a Break")).getByRole("alert")).toBeInTheDocument();
    fake.setHandler("execute_workflow", () => Promise.reject("Step 1 failed: no such tool"));
    fireEvent.click(card("Take a Break"));
    await within(card("Take a Break")).findByText("Step 1 failed: no such tool");
    fake.setHandler("execute_workflow", () => "ok");
    fireEvent.click(card("Take a Break"));
    await waitFor(() => expect(within(card("Take a Break")).queryByRole("alert")).toBeNull());

    fake.setHandler("execute_workflow", () => Promise.reject("Invalid workflow format"));
    fireEvent.click(card("End of Day"));
    await within(card("End of Day")).findByRole("alert");
    fireEvent.click(screen.getByRole("button", { name: "Refresh workflows" }));
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
  });

  it("keeps a stored workflow's shortcut as written; only the samples' go through this desktop's key names", async () => {
    await openView({ workflows: [{ ...STORED, hotkey: "cmd+alt+x" }] });
    expect(cardNames()).toEqual(["🔁Echo twiceSays hello2 stepscmd+alt+x"]);
  });

  it.each([
    ["cmd+shift+m", "Ctrl+Shift+M"],
    ["cmd+shift+f", "Ctrl+Shift+F"],
    ["alt+f4", "Alt+F4"],
    ["ctrl++", "Ctrl++"],
    ["", ""],
  ])("labels the shortcut %j as %j", (from, to) => expect(hotkeyLabel(from)).toBe(to));

  it("shows malformed entries as cards of 0 steps that cannot run", async () => {
    const entries = [42, null, "text", [1], { name: "No steps", steps: "many" }, { id: "odd", name: { x: 1 }, icon: 7 }, STORED];
    const fake = await openView({ workflows: entries });
    expect(cardNames()).toEqual([
      "⚙️Untitled workflow0 steps",
      "⚙️Untitled workflow0 steps",
      "⚙️Untitled workflow0 steps",
      "⚙️Untitled workflow0 steps",
      "⚙️No steps0 steps",
      "7odd0 steps",
      "🔁Echo twiceSays hello2 steps",
    ]);
    const buttons = within(screen.getByRole("list", { name: "Workflows" })).getAllByRole("button");
    for (const b of buttons.slice(0, 6)) {
      expect(b).toBeDisabled();
      fireEvent.click(b);
    }
    expect(buttons[6]).toBeEnabled();
    expect(fake.callsOf("execute_workflow")).toHaveLength(0);
  });

  it("keeps the list when a load fails and reports it to the console only", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const fake = await openView({ workflows: [STORED] });
    fake.setHandler("load_workflows", () => Promise.reject("Failed to read workflows directory"));
    fireEvent.click(screen.getByRole("button", { name: "Refresh workflows" }));
    await waitFor(() => expect(errors).toHaveBeenCalledWith("Failed to load workflows:", expect.anything()));
    expect(cardNames()).toEqual(["🔁Echo twiceSays hello2 steps"]);
  });

  it("shows the link button and the footer only when an address is set", async () => {
    await openView();
    expect(screen.queryByRole("link")).toBeNull();
    expect(screen.queryByText(/Want to create or edit workflows/)).toBeNull();
    act(() => fireEvent.keyDown(document, { key: "Escape" }));
    await waitFor(() => expect(screen.queryByText("Quick Workflows")).toBeNull());
  });

  it("links to the address set at build time in a new window", async () => {
    const url = "https://workflows.example.com/manage";
    await openView({ workflowsUrl: url });
    const button = await screen.findByRole("link", { name: "Manage workflows online" });
    expect(button).toHaveAttribute("href", url);
    expect(button).toHaveAttribute("target", "_blank");
    expect(button).toHaveAttribute("title", "Manage workflows online");
    const footer = screen.getByText(/Want to create or edit workflows\? Visit/);
    expect(within(footer).getByRole("link", { name: url })).toHaveAttribute("target", "_blank");
  });

  it("widens the window to 800 and the smaller of 600 px and 60 % of the screen, centred; the close button closes", async () => {
    const small = { name: "s", size: { width: 1366, height: 768 }, position: { x: 0, y: 0 }, scaleFactor: 1 };
    const fake = await openView({ monitors: [small] });
    await waitFor(() => expect(fake.window).toMatchObject({ width: 800, height: 460 }));
    expect(fake.callsOf("window.center").length).toBeGreaterThan(0);
    // The content fills the window, so the view's header stays in it and its cards scroll.
    const content = screen.getByTestId("content");
    await waitFor(() => expect(content.style.height).toBe("450px"));
    expect(content.style.maxHeight).toBe("");
    expect(screen.getByTestId("workflows-scroll")).toContainElement(screen.getByRole("list", { name: "Workflows" }));
    expect(screen.getByTestId("workflows-scroll")).not.toContainElement(screen.getByRole("button", { name: "Close workflows" }));
    expect(screen.getByRole("button", { name: "Close workflows" })).toHaveAttribute("title", "Close workflows (Esc)");
    fireEvent.click(screen.getByRole("button", { name: "Close workflows" }));
    await waitFor(() => expect(fake.window.width).toBe(600));
    expect(content.style.height).toBe("");
  });

  it("shows an approval raised by a replay over the view and answers it", async () => {
    const fake = await openView({ workflows: [STORED] });
    fake.hold("execute_workflow");
    fireEvent.click(card("Echo twice"));
    act(() => fake.emit("approval-request", { id: "appr-7", tool: "echo", args: { message: "a" }, risk: "unknown" }));
    const dialog = await screen.findByRole("alertdialog", { name: "Approval required" });
    expect(within(dialog).getByText("echo")).toBeInTheDocument();
    expect(screen.getByText("Quick Workflows")).toBeInTheDocument();
    const approve = within(dialog).getByRole("button", { name: "Approve" });
    await waitFor(() => expect(approve).toHaveAttribute("aria-disabled", "false"), { timeout: 3000 });
    fireEvent.click(approve);
    await waitFor(() => expect(fake.callsOf("respond_approval")).toEqual([{ cmd: "respond_approval", args: { requestId: "appr-7", approved: true } }]));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(within(card("Echo twice")).getByRole("progressbar")).toBeInTheDocument();
    await act(async () => fake.release("execute_workflow"));
    await waitFor(() => expect(screen.queryByRole("progressbar")).toBeNull());
  });
});
