// The Triggers, Audit and History tabs against the fake bridge.
import { describe, expect, it } from "vitest";
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { mountPanel, openTab } from "./testing";

const trigger = (over = {}) => ({
  id: "trg-1", name: "Morning", kind: "prompt", payload: "say hi", intervalSecs: 60, watchPath: null, enabled: true, ...over,
});
const run = (id: number, over = {}) => ({
  id, prompt: `prompt ${id}`, response: `line one\nline two ${id}`, stepsJson: "[]",
  createdAt: `2026-12-1${id} 10:00:00`, provider: "ollama", model: "llama3.1", ...over,
});

function form() {
  const box = screen.getByRole("group", { name: "New trigger" });
  const field = (name: string) => within(box).getByRole(name === "Interval" ? "spinbutton" : "textbox", { name }) as HTMLInputElement;
  return {
    box,
    set: (name: string, value: string) => fireEvent.change(field(name), { target: { value } }),
    value: (name: string) => field(name).value,
    add: () => fireEvent.click(within(box).getByRole("button", { name: "Add trigger" })),
  };
}

describe("Triggers tab", () => {
  it("lists triggers with kind, payload and schedule; power and delete re-read the list", async () => {
    const { fake } = mountPanel({
      triggers: [trigger(), trigger({ id: "trg-2", name: "Watcher", kind: "workflow", payload: "wf-1", intervalSecs: 0, watchPath: "/tmp/in", enabled: false }),
        trigger({ id: "trg-3", name: "Both", intervalSecs: 5, watchPath: "/w" })],
    });
    await openTab(fake, "Triggers");
    const list = await screen.findByRole("list", { name: "Triggers" });
    const items = within(list).getAllByRole("listitem");
    expect(items.map((i) => i.textContent)).toEqual([
      "Morningpromptsay hievery 60s",
      "Watcherworkflowwf-1watch /tmp/in",
      "Bothpromptsay hievery 5s · watch /w",
    ]);
    expect(within(items[0]).getByTitle("Disable")).toHaveAttribute("data-enabled", "true");
    fireEvent.click(within(items[1]).getByTitle("Enable"));
    await waitFor(() => expect(within(screen.getByRole("list", { name: "Triggers" })).getAllByTitle("Disable")).toHaveLength(3));
    expect(fake.callsOf("set_trigger_enabled")[0].args).toEqual({ id: "trg-2", enabled: true });
    fireEvent.click(within(items[0]).getByTitle("Delete"));
    await waitFor(() => expect(screen.queryByText("Morning")).toBeNull());
    expect(fake.callsOf("delete_trigger")[0].args).toEqual({ id: "trg-1" });
    expect(fake.callsOf("list_triggers")).toHaveLength(3);
  });

  it("shows the empty state, and re-reads the list each time the tab is shown", async () => {
    const { fake } = mountPanel();
    await openTab(fake, "Triggers");
    expect(await screen.findByText("No triggers yet. Add one below.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("tab", { name: "Audit" }));
    fireEvent.click(screen.getByRole("tab", { name: "Triggers" }));
    await waitFor(() => expect(fake.callsOf("list_triggers")).toHaveLength(2));
  });

  it("sends the form as a trigger with a trg- id; blank name or payload sends nothing", async () => {
    const { fake } = mountPanel();
    await openTab(fake, "Triggers");
    const f = form();
    expect(within(f.box).getByRole("textbox", { name: "Payload" })).toHaveAttribute("placeholder", "natural-language prompt");
    f.set("Payload", "tidy downloads");
    f.add();
    f.set("Name", "   ");
    f.add();
    f.set("Name", "Tidy");
    f.set("Payload", "  ");
    f.add();
    await act(async () => {});
    expect(fake.callsOf("create_trigger")).toHaveLength(0);

    fireEvent.click(within(f.box).getByRole("button", { name: "Workflow" }));
    expect(within(f.box).getByRole("textbox", { name: "Payload" })).toHaveAttribute("placeholder", "workflow id");
    f.set("Payload", "wf-123");
    f.set("Interval", "0");
    f.set("Watch path", "  /home/me/in  ");
    const before = Date.now();
    f.add();
    await screen.findByText("watch /home/me/in");
    const sent = fake.callsOf("create_trigger")[0].args.trigger as Record<string, unknown>;
    const { id, ...rest } = sent;
    expect(rest).toEqual({ name: "Tidy", kind: "workflow", payload: "wf-123", intervalSecs: null, watchPath: "/home/me/in", enabled: true });
    expect(String(id)).toMatch(/^trg-\d+$/);
    expect(Number(String(id).slice(4))).toBeGreaterThanOrEqual(before);
    // The form is back to its first values.
    expect([f.value("Name"), f.value("Payload"), f.value("Interval"), f.value("Watch path")]).toEqual(["", "", "", ""]);
    expect(within(f.box).getByRole("button", { name: "Prompt" })).toHaveAttribute("aria-pressed", "true");
  });

  it.each([
    { typed: "-5", sent: null },
    { typed: "", sent: null },
    { typed: "30", sent: 30 },
  ])("an interval of '$typed' is sent as $sent", async ({ typed, sent }) => {
    const { fake } = mountPanel();
    await openTab(fake, "Triggers");
    const f = form();
    f.set("Name", "n");
    f.set("Payload", "p");
    f.set("Interval", typed);
    f.add();
    await waitFor(() => expect(fake.callsOf("create_trigger")).toHaveLength(1));
    expect((fake.callsOf("create_trigger")[0].args.trigger as { intervalSecs: unknown }).intervalSecs).toBe(sent);
  });

  it("keeps the form when the back end refuses a fractional interval", async () => {
    const { fake } = mountPanel();
    await openTab(fake, "Triggers");
    const f = form();
    f.set("Name", "Half");
    f.set("Payload", "do it");
    f.set("Interval", "2.5");
    f.add();
    await waitFor(() => expect(fake.callsOf("create_trigger")).toHaveLength(1));
    await act(async () => {});
    expect((fake.callsOf("create_trigger")[0].args.trigger as { intervalSecs: unknown }).intervalSecs).toBe(2.5);
    expect([f.value("Name"), f.value("Payload"), f.value("Interval")]).toEqual(["Half", "do it", "2.5"]);
    expect(screen.getByText("No triggers yet. Add one below.")).toBeInTheDocument();
  });

  it("keeps a half-typed form across tab changes", async () => {
    const { fake } = mountPanel();
    await openTab(fake, "Triggers");
    form().set("Name", "Draft");
    fireEvent.click(screen.getByRole("tab", { name: "General" }));
    fireEvent.click(screen.getByRole("tab", { name: "Triggers" }));
    expect(form().value("Name")).toBe("Draft");
  });
});

describe("Audit tab", () => {
  it("asks for the newest 100 rows and shows them in the order received", async () => {
    const { fake } = mountPanel({
      audit: [
        { timestamp: "2026-12-16 10:00:02", tool: "write_file", args_summary: '{"path":"/tmp/a"}', decision: "deny", server: null, ok: false },
        { timestamp: "2026-12-16 10:00:01", tool: "echo", args_summary: '{"message":"hi"}', decision: "auto", server: "everything", ok: true },
      ],
    });
    await openTab(fake, "Audit");
    const rows = within(await screen.findByRole("list", { name: "Audit log" })).getAllByRole("listitem");
    expect(fake.callsOf("get_audit_log")[0].args).toEqual({ limit: 100 });
    expect(rows.map((r) => [r.dataset.ok, r.textContent])).toEqual([
      ["false", 'write_filedeny{"path":"/tmp/a"}2026-12-16 10:00:02'],
      ["true", 'echoauto{"message":"hi"}2026-12-16 10:00:01'],
    ]);
    expect(within(rows[0]).getByLabelText("failed")).toBeInTheDocument();
  });

  it("shows the empty state, and keeps the rows when a later read fails", async () => {
    const { fake } = mountPanel();
    await openTab(fake, "Audit");
    expect(await screen.findByText("No audit entries yet.")).toBeInTheDocument();
    fake.scenario.audit = [{ timestamp: "t", tool: "echo", args_summary: "{}", decision: "auto", server: null, ok: true }];
    fireEvent.click(screen.getByRole("tab", { name: "History" }));
    fireEvent.click(screen.getByRole("tab", { name: "Audit" }));
    await screen.findByText("echo");
    fake.setHandler("get_audit_log", () => Promise.reject("database is locked"));
    fireEvent.click(screen.getByRole("tab", { name: "History" }));
    fireEvent.click(screen.getByRole("tab", { name: "Audit" }));
    await waitFor(() => expect(fake.callsOf("get_audit_log")).toHaveLength(3));
    expect(await screen.findByText("echo")).toBeInTheDocument();
  });
});

describe("History tab", () => {
  it("expands one run at a time; tool calls only for a parseable, non-empty stepsJson", async () => {
    const { fake } = mountPanel({
      runs: [
        run(3, { stepsJson: '[{"action":"echo","params":{"message":"hi"}},{"action":"get-sum","params":{"a":1,"b":2}}]' }),
        run(2, { stepsJson: "not json" }),
        run(1),
      ],
    });
    await openTab(fake, "History");
    expect(fake.callsOf("list_runs")[0].args).toEqual({ limit: 50 });
    const headers = () => within(screen.getByRole("list", { name: "Runs" })).getAllByRole("button", { expanded: false });
    const first = await screen.findByRole("button", { name: /prompt 3/ });
    expect(first).toHaveTextContent("prompt 3ollama/llama3.12026-12-13 10:00:00");
    fireEvent.click(first);
    expect(first).toHaveAttribute("aria-expanded", "true");
    expect(screen.getByText("Tool calls (2)")).toBeInTheDocument();
    expect(within(screen.getByRole("list", { name: "Tool calls" })).getAllByRole("listitem").map((l) => l.textContent)).toEqual([
      'echo {"message":"hi"}',
      'get-sum {"a":1,"b":2}',
    ]);
    expect(screen.getByText(/line one/).textContent).toBe("line one\nline two 3");

    fireEvent.click(screen.getByRole("button", { name: /prompt 2/ }));
    expect(first).toHaveAttribute("aria-expanded", "false");
    expect(screen.queryByText(/Tool calls/)).toBeNull();
    expect(screen.getByText("Response")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: /prompt 1/ }));
    expect(screen.queryByText(/Tool calls/)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: /prompt 1/ }));
    expect(headers()).toHaveLength(3);
    expect(screen.queryByText("Response")).toBeNull();
  });

  it("Replay hands the prompt to the launcher and closes; Delete removes the run without a re-read", async () => {
    const { fake, onReplay, onClose } = mountPanel({ runs: [run(2), run(1)] });
    await openTab(fake, "History");
    fireEvent.click(await screen.findByRole("button", { name: /prompt 2/ }));
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(screen.queryByText("prompt 2")).toBeNull());
    expect(fake.callsOf("delete_run")[0].args).toEqual({ id: 2 });
    expect(fake.callsOf("list_runs")).toHaveLength(1);

    fake.setHandler("delete_run", () => Promise.reject("database is locked"));
    fireEvent.click(screen.getByRole("button", { name: /prompt 1/ }));
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    await act(async () => {});
    expect(screen.getAllByText("prompt 1").length).toBeGreaterThan(0);
    // The refusal is said on the tab, with the store's text.
    expect(screen.getByRole("alert")).toHaveTextContent("Could not delete the run: database is locked");

    fireEvent.click(screen.getByRole("button", { name: "Replay" }));
    expect(onReplay).toHaveBeenCalledWith("prompt 1");
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onReplay.mock.invocationCallOrder[0]).toBeLessThan(onClose.mock.invocationCallOrder[0]);
  });

  it("says on the tab why the history could not be read or a run deleted; a later success clears it", async () => {
    const { fake } = mountPanel({ runs: [run(2), run(1)] });
    await openTab(fake, "History");
    await screen.findByRole("button", { name: /prompt 2/ });
    const busy = "The local store is busy: another program has quillark.db open. Try again.";
    fake.setHandler("list_runs", () => Promise.reject(busy));
    fireEvent.click(screen.getByRole("tab", { name: "Audit" }));
    fireEvent.click(screen.getByRole("tab", { name: "History" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(`Could not read the history: ${busy}`);
    // The list read before stays.
    expect(screen.getByRole("button", { name: /prompt 2/ })).toBeInTheDocument();
    fake.setHandler("delete_run", () => Promise.reject(busy));
    fireEvent.click(screen.getByRole("button", { name: /prompt 2/ }));
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent(`Could not delete the run: ${busy}`));
    expect(screen.getByRole("button", { name: /prompt 2/ })).toBeInTheDocument();
    fake.setHandler("delete_run", () => Promise.resolve(null));
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(screen.queryByText("prompt 2")).toBeNull());
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("shows the empty state", async () => {
    const { fake } = mountPanel();
    await openTab(fake, "History");
    expect(await screen.findByText("No session history yet. Completed agent runs will appear here.")).toBeInTheDocument();
  });
});
