import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { ResponseView } from "./ResponseView";
import { HeaderBar } from "./HeaderBar";
import { PromptInput } from "./PromptInput";
import { NO_MCP_CONFIG_TEXT, ReadinessPill } from "./ReadinessPill";
import { StartupScreen } from "./StartupScreen";
import { WorkingIndicator } from "./WorkingIndicator";
import type { HealthReport } from "../api/wire";

// [r, g, b] of a CSS colour in rgb() or hsl() form.
function rgbOf(css: string): [number, number, number] {
  const n = (css.match(/[\d.]+/g) ?? []).map(Number);
  if (css.startsWith("rgb")) return [n[0], n[1], n[2]];
  const [h, s, l] = [n[0], n[1] / 100, n[2] / 100];
  const f = (k: number) => {
    const a = s * Math.min(l, 1 - l);
    const m = (k + h / 30) % 12;
    return Math.round(255 * (l - a * Math.max(-1, Math.min(m - 3, 9 - m, 1))));
  };
  return [f(0), f(8), f(4)];
}
// WCAG contrast ratio of two colours.
function contrast(a: number[], b: number[]): number {
  const lum = (c: number[]) => {
    const [r, g, bl] = c.map((v) => {
      const x = v / 255;
      return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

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

  it("draws tables with borders and cell padding, and code comments readable", async () => {
    render(<ResponseView response={"| a | b |\n|---|---|\n| 1 | 2 |\n\n```js\n// why\nconst x = 1;\n```"} onClear={() => {}} />);
    for (const cell of [screen.getByRole("columnheader", { name: "a" }), screen.getByRole("cell", { name: "2" })]) {
      expect(cell.className).toMatch(/\bborder\b/);
      expect(cell.className).toMatch(/\bpx-2\b/);
    }
    const comment = await screen.findByText("// why");
    // Against the code block's near-black ground (black at half over the black panel).
    expect(contrast(rgbOf(comment.style.color), [6, 6, 6])).toBeGreaterThanOrEqual(4.5);
  });

  it("keeps Copy when the clipboard refuses", async () => {
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: { writeText: vi.fn().mockRejectedValue(new Error("denied")) },
    });
    render(<ResponseView response={"```js\nx\n```"} onClear={() => {}} />);
    const block = await screen.findByTestId("code-block");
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
  const pill = (health: HealthReport | null, checking = false, mcpError = "", settingsProblem = "") => {
    const onExpanded = vi.fn();
    const openSettings = vi.fn();
    // Open or closed is the launcher's state; this stands in for it.
    function Host() {
      const [open, setOpen] = useState(false);
      return (
        <div>
          <p>outside</p>
          <ReadinessPill
            readiness={{ health, checking, recheck: () => {}, mcpError, settingsProblem }}
            open={open}
            onOpenSettings={openSettings}
            onOpenProviderSetup={() => {}}
            onExpanded={(o) => {
              onExpanded(o);
              setOpen(o);
            }}
          />
        </div>
      );
    }
    render(<Host />);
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
    expect(screen.getByRole("button", { name: `App health status: ${want}` })).toHaveTextContent(want);
  });

  it("lists the three checks with their fixes", () => {
    const { onExpanded, openSettings } = pill(report());
    fireEvent.click(screen.getByRole("button", { name: /^App health status/ }));
    expect(onExpanded).toHaveBeenCalledWith(true);
    expect(screen.getByText("1/2 started · 7 tools")).toBeInTheDocument();
    expect(screen.getByText("Accessibility on · Screen off")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Set up" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Open Settings" }));
    expect(openSettings).toHaveBeenCalled();
  });

  it("closes on a press outside, not on one inside; long messages wrap", () => {
    const long = "Ollama at http://127.0.0.1:11434 answered but has no model named llama3.1:70b-instruct";
    const { onExpanded } = pill(report({ provider: { ok: false, message: long } }));
    fireEvent.click(screen.getByRole("button", { name: /^App health status/ }));
    const dropdown = screen.getByTestId("readiness-dropdown");
    fireEvent.pointerDown(within(dropdown).getByText("Readiness"));
    expect(screen.getByTestId("readiness-dropdown")).toBeInTheDocument();
    const message = within(dropdown).getByText(long);
    expect(message).not.toHaveClass("truncate");
    expect(message).toHaveClass("break-words");
    fireEvent.pointerDown(screen.getByText("outside"));
    expect(onExpanded).toHaveBeenLastCalledWith(false);
    expect(screen.queryByTestId("readiness-dropdown")).toBeNull();
  });

  it.each([
    { error: "", detail: null },
    { error: "Failed to parse config: syntax error at line 1 column 117", detail: "Failed to parse config: syntax error at line 1 column 117" },
    { error: "Failed to read config: No such file or directory (os error 2)", detail: NO_MCP_CONFIG_TEXT },
    { error: "❌ fs: spawn failed", detail: "❌ fs: spawn failed" },
  ])("a failed MCP start '$error' shows its reason under the servers' row", ({ error, detail }) => {
    pill(report({ mcp: { serversTotal: 0, serversStarted: 0, tools: 0 } }), false, error);
    fireEvent.click(screen.getByRole("button", { name: /^App health status/ }));
    expect(screen.getByText("0/0 started · 0 tools")).toBeInTheDocument();
    expect(screen.queryByTestId("check-detail")?.textContent ?? null).toBe(detail);
  });

  it.each([
    { name: "went through", startError: "", detail: null },
    {
      name: "broken file",
      startError: "Failed to parse config: trailing comma at line 1 column 62",
      detail: "Failed to parse config: trailing comma at line 1 column 62 (in /home/u/work/mcp-servers/config.json)",
    },
    {
      name: "no file",
      startError: "Failed to read config: No such file or directory (os error 2)",
      detail: "No MCP configuration: create /home/u/work/mcp-servers/config.json",
    },
    { name: "one server failed", startError: "❌ fs: spawn failed", detail: "❌ fs: spawn failed" },
    {
      name: "another user's file skipped",
      startError: "Skipped /home/u/work/mcp-servers/config.json: owned by another user (uid 65534)",
      detail: "Skipped /home/u/work/mcp-servers/config.json: owned by another user (uid 65534)",
    },
  ])("the report's word on the latest start wins over the page's own: $name", ({ startError, detail }) => {
    const mcp = { serversTotal: 2, serversStarted: 0, tools: 0, configPath: "/home/u/work/mcp-servers/config.json", startError };
    // The page's own start failed long ago; a restart since then has its own outcome.
    pill(report({ mcp }), false, "Failed to read config: No such file or directory (os error 2)");
    fireEvent.click(screen.getByRole("button", { name: /^App health status/ }));
    expect(screen.queryByTestId("check-detail")?.textContent ?? null).toBe(detail);
  });

  it("a settings file that does not read is a failing check of its own, with Open Settings", () => {
    const problem =
      "settings.json could not be read (EOF while parsing at line 3 column 1); the defaults are in use; your file is kept as /h/settings.json.damaged-20261217T101500Z";
    const { openSettings } = pill(report({ permissions: { accessibility: true, screenRecording: true } }), false, "", problem);
    expect(screen.getByRole("button", { name: "App health status: Issues" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: /^App health status/ }));
    expect(screen.getByText("Settings file")).toBeInTheDocument();
    expect(screen.getByText(problem)).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Open Settings" }));
    expect(openSettings).toHaveBeenCalled();
  });

  it("says Not checked yet without a report", () => {
    pill(null);
    fireEvent.click(screen.getByRole("button", { name: /^App health status/ }));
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

describe("platform words", () => {
  it("the header's hide tooltip and the run hint name this desktop's keys", () => {
    render(
      <HeaderBar
        showCommandMenu={false}
        setShowCommandMenu={() => {}}
        health={{ health: null, checking: false, recheck: () => {} }}
        onOpenSettings={() => {}}
        onOpenProviderSetup={() => {}}
        healthExpanded={false}
        onHealthExpanded={() => {}}
      />,
    );
    expect(screen.getByRole("button", { name: "Hide Window" })).toHaveAttribute("title", "Hide (Ctrl+Shift+Space to reopen)");
    render(
      <PromptInput
        value="x"
        onChange={() => {}}
        onKeyDown={() => {}}
        onSubmit={() => {}}
        disabled={false}
        isLoading={false}
        placeholder=""
        placeholderFading={false}
        textareaRef={{ current: null }}
      />,
    );
    expect(screen.getByText("Ctrl ↵")).toBeVisible();
  });
});
