import { describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { ResponseView } from "./ResponseView";
import { ReadinessPill } from "./ReadinessPill";
import { StartupScreen } from "./StartupScreen";
import { WorkingIndicator } from "./WorkingIndicator";
import type { HealthReport } from "../api/wire";

describe("ResponseView", () => {
  it("renders model output safely", () => {
    const md = [
      "[site](https://example.com) and ![cat](https://example.com/cat.png)",
      "",
      "<b>bold</b><script>alert(1)</script>",
      "",
      "[bad](javascript:alert(1)) uses `inline`",
    ].join("\n");
    const { container } = render(<ResponseView response={md} onClear={() => {}} />);
    const link = screen.getByRole("link", { name: "site" });
    expect(link).toHaveAttribute("target", "_blank");
    expect(link).toHaveAttribute("rel", "noopener noreferrer");
    expect(container.querySelector("img")).toBeNull();
    expect(screen.getByRole("link", { name: "cat" })).toHaveAttribute("href", "https://example.com/cat.png");
    expect(container.querySelector("b, script")).toBeNull();
    expect(screen.getByText("bad").closest("a")?.getAttribute("href") ?? "").not.toMatch(/^javascript:/);
    expect(screen.getByText("inline").tagName).toBe("CODE");
  });

  it("draws fenced code with the lazily loaded CodeBlock", async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText } });
    render(<ResponseView response={"```\nline one\nline two\n```\n\n```python\nprint(1)\n```"} onClear={() => {}} />);
    const blocks = await screen.findAllByTestId("code-block", {}, { timeout: 15000 });
    expect(blocks).toHaveLength(2);
    expect(within(blocks[0]).getByText("text")).toBeInTheDocument();
    expect(within(blocks[1]).getByText("PYTHON")).toBeInTheDocument();
    fireEvent.click(within(blocks[1]).getByRole("button", { name: "Copy code" }));
    expect(await within(blocks[1]).findByText("Copied")).toBeInTheDocument();
    expect(writeText).toHaveBeenCalledWith("print(1)");
  });

  it("keeps Copy when the clipboard refuses", async () => {
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: { writeText: vi.fn().mockRejectedValue(new Error("denied")) },
    });
    render(<ResponseView response={"```js\nx\n```"} onClear={() => {}} />);
    const block = await screen.findByTestId("code-block", {}, { timeout: 3000 });
    fireEvent.click(within(block).getByRole("button", { name: "Copy code" }));
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(within(block).getByRole("button", { name: "Copy code" })).toHaveTextContent("Copy");
  });
});

describe("ReadinessPill", () => {
  const report = (over: Partial<HealthReport> = {}): HealthReport => ({
    provider: { ok: true, message: "OpenAI reachable" },
    mcp: { serversTotal: 2, serversStarted: 1, tools: 7 },
    permissions: { accessibility: true, screenRecording: false },
    ...over,
  });
  const pill = (health: HealthReport | null, checking = false) => {
    const onExpanded = vi.fn();
    const openSettings = vi.fn();
    render(
      <ReadinessPill
        readiness={{ health, checking, recheck: () => {} }}
        onOpenSettings={openSettings}
        onOpenProviderSetup={() => {}}
        onExpanded={onExpanded}
      />,
    );
    return { onExpanded, openSettings };
  };

  it.each([
    { name: "no report, idle", health: null, checking: false, want: "Issues" },
    { name: "no report, checking", health: null, checking: true, want: "Checking…" },
    { name: "a check failing", health: report(), checking: false, want: "Issues" },
    {
      name: "all ok",
      health: report({ permissions: { accessibility: true, screenRecording: true } }),
      checking: true,
      want: "Ready",
    },
  ])("reads $want with $name", ({ health, checking, want }) => {
    pill(health, checking);
    expect(screen.getByRole("button", { name: "App health status" })).toHaveTextContent(want);
  });

  it("lists the three checks with their fixes", () => {
    const { onExpanded, openSettings } = pill(report());
    fireEvent.click(screen.getByRole("button", { name: "App health status" }));
    expect(onExpanded).toHaveBeenCalledWith(true);
    expect(screen.getByText("1/2 started · 7 tools")).toBeInTheDocument();
    expect(screen.getByText("Accessibility on · Screen off")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Set up" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Open Settings" }));
    expect(openSettings).toHaveBeenCalled();
  });

  it("says Not checked yet without a report", () => {
    pill(null);
    fireEvent.click(screen.getByRole("button", { name: "App health status" }));
    expect(screen.getAllByText("Not checked yet")).toHaveLength(3);
    expect(screen.getByRole("button", { name: "Set up" })).toBeInTheDocument();
  });
});

describe("timed texts", () => {
  it("advances the start-up messages every 1.5 s and stops at the last", () => {
    vi.useFakeTimers();
    render(<StartupScreen />);
    expect(screen.getByText("Starting MCP servers...")).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1500));
    expect(screen.getByText("Initializing automation tools...")).toBeInTheDocument();
    for (let i = 0; i < 10; i++) act(() => vi.advanceTimersByTime(1500));
    expect(screen.getByText("Almost ready...")).toBeInTheDocument();
    vi.useRealTimers();
  });

  it("cycles the working words every 2 s", () => {
    vi.useFakeTimers();
    render(<WorkingIndicator />);
    expect(screen.getByText("Processing...")).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(2200));
    expect(screen.getByText("Working...")).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(2000 * 9));
    expect(screen.getByText("Processing...")).toBeInTheDocument();
    vi.useRealTimers();
  });
});
