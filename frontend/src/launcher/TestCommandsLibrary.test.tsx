import { describe, expect, it, vi } from "vitest";
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { mountLauncher, readyField } from "../testing/render";

async function openLibrary() {
  const fake = mountLauncher();
  await readyField();
  fireEvent.keyDown(document, { key: "k", ctrlKey: true });
  const search = await screen.findByPlaceholderText("Search commands... (↑↓ to navigate, Enter to use)");
  return { fake, search };
}

const key = (k: string, extra: Partial<KeyboardEventInit> = {}) => fireEvent.keyDown(document.body, { key: k, ...extra });
const footer = () => screen.getByText(/^\d+ of \d+$/).textContent;
// Plain selectors: role queries over the 103 rows are slow in jsdom.
const selectedRow = () => document.querySelector<HTMLElement>("[role=option][aria-selected=true]")!;
const selectedCommand = () => selectedRow().querySelector(".font-mono")?.textContent;
const rowOf = (command: string) =>
  [...document.querySelectorAll("[role=option]")].find((o) => o.querySelector(".font-mono")?.textContent === command) as HTMLElement;
const leaveField = (search: HTMLElement) => act(() => search.blur());

describe("command library", { timeout: 20000 }, () => {
  it("opens with Ctrl+K focused on the search, 103 commands, position 1 of 103, and toggles closed", async () => {
    const { search } = await openLibrary();
    expect(search).toHaveFocus();
    expect(search).toHaveAttribute("placeholder", "Search commands... (↑↓ to navigate, Enter to use)");
    expect(screen.getByText("(103 commands)")).toBeInTheDocument();
    expect(footer()).toBe("1 of 103");
    expect(screen.getByText("↑↓ Navigate • Enter Use • Ctrl+C Copy • Tab Cycle • ESC Close")).toBeInTheDocument();
    expect(within(selectedRow()).getByText("Enter to use")).toBeInTheDocument();
    expect(screen.getByText("Notes (5)")).toBeInTheDocument();
    expect(screen.getByLabelText("Close library")).toHaveAttribute("title", "Close (ESC)");
    key("k", { ctrlKey: true });
    await waitFor(() => expect(screen.queryByTestId("command-library")).toBeNull());
  });

  it("walks the table order in the grouped view: the three later rows come after Habits", async () => {
    const { search } = await openLibrary();
    fireEvent.mouseEnter(rowOf("Show my exercise streak"));
    expect(footer()).toBe("90 of 103");
    const walked = [];
    for (let i = 0; i < 4; i++) {
      key("ArrowDown");
      walked.push(selectedCommand());
    }
    expect(walked).toEqual(['Search notes for "important"', "List high priority tasks", "How many pomodoros today?", "remember to buy milk"]);
    // Shown last in their own groups.
    const notes = document.querySelector<HTMLElement>("[role=group][aria-label=Notes]")!;
    expect([...notes.querySelectorAll("[role=option]")].at(-1)).toHaveTextContent('Search notes for "important"');
    expect(search).toHaveFocus();
  });

  it("stops ArrowDown and ArrowUp at the ends and wraps Tab and Shift+Tab", async () => {
    const { search } = await openLibrary();
    fireEvent.change(search, { target: { value: "pomodoro" } });
    expect(screen.getByText("(3 commands)")).toBeInTheDocument();
    for (let i = 0; i < 5; i++) key("ArrowDown");
    expect(footer()).toBe("3 of 3");
    expect(within(selectedRow()).getByText("Press Enter to use")).toBeInTheDocument();
    for (let i = 0; i < 5; i++) key("ArrowUp");
    expect(footer()).toBe("1 of 3");

    // Tab acts only away from the search field.
    leaveField(search);
    key("Tab", { shiftKey: true });
    expect(footer()).toBe("3 of 3");
    key("Tab");
    expect(footer()).toBe("1 of 3");
    key("Tab");
    expect(footer()).toBe("2 of 3");
    // A letter goes back to the search field; a changed query selects the first row.
    key("a");
    expect(search).toHaveFocus();
    fireEvent.change(search, { target: { value: "pomodoros" } });
    expect(footer()).toBe("1 of 1");
  });

  it("matches command, description and category; one blank matches every row with a blank", async () => {
    const { search } = await openLibrary();
    fireEvent.change(search, { target: { value: "NOTES" } });
    const commands = [...document.querySelectorAll("[role=option]")].map((o) => o.querySelector(".font-mono")?.textContent);
    expect(commands.slice(0, 6)).toEqual([
      'Create a note called "Meeting Notes" with bullet points',
      'Search notes for "budget"',
      "List all my notes",
      "Show my note folders",
      "Read file ~/Documents/notes.txt",
      'Search notes for "important"',
    ]);
    expect(commands).toHaveLength(16); // and the ten Quick Notes rows
    fireEvent.change(search, { target: { value: " " } });
    expect(screen.getByText("(103 commands)")).toBeInTheDocument();
    expect(document.querySelector("[role=group]")).toBeNull();
    fireEvent.change(search, { target: { value: "zzz" } });
    expect(screen.getByText('No commands found for "zzz"')).toBeInTheDocument();
    key("Enter");
    expect(screen.getByTestId("command-library")).toBeInTheDocument();
  });

  it("copies with Ctrl+C and the copy button, the check mark lasting 2,000 ms", async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText } });
    const { search } = await openLibrary();
    key("ArrowDown");
    // In the search field Ctrl+C is the field's own.
    key("c", { ctrlKey: true });
    expect(writeText).not.toHaveBeenCalled();
    leaveField(search);
    key("c", { ctrlKey: true });
    expect(writeText).toHaveBeenCalledWith("read my recent messages");
    const selected = selectedRow();
    await within(selected).findByLabelText("Copied");
    expect(within(selected).getByLabelText("Copy command")).toHaveAttribute("title", "Copy command (Ctrl+C)");

    fireEvent.click(within(rowOf("forget all")).getByLabelText("Copy command"));
    expect(writeText).toHaveBeenLastCalledWith("forget all");
    await within(rowOf("forget all")).findByLabelText("Copied");
    expect(screen.getAllByLabelText("Copied")).toHaveLength(1);
    expect(screen.getByTestId("command-library")).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByLabelText("Copied")).toBeNull());
  });

  it.each([
    { how: "Enter", act: () => key("Enter"), command: "send message to Tobrin saying \"Meeting at 3pm\"" },
    { how: "a click on a row", act: () => fireEvent.click(rowOf("remember ")), command: "remember " },
    { how: "the use button", act: () => fireEvent.click(within(rowOf("forget all")).getByLabelText("Use command")), command: "forget all" },
  ])("uses a command with $how: the prompt holds it, nothing is sent", async ({ act: use, command }) => {
    const { fake } = await openLibrary();
    const sent = fake.callsOf("send_prompt").length;
    use();
    const field = await readyField();
    expect(field.value).toBe(command);
    expect(screen.queryByTestId("command-library")).toBeNull();
    await waitFor(() => expect(field).toHaveFocus());
    expect(field.selectionStart).toBe(command.length);
    expect(fake.callsOf("send_prompt")).toHaveLength(sent);
  });
});
