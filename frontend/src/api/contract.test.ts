// The page against contract/bridge.json: its types are generated from the
// current declaration, it calls only declared commands and events (and only
// from api/), and the fake bridge refuses as the back end does.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import contract from "../../../contract/bridge.json";
import records from "../../../contract/records.json";
import {
  RECORD_TYPES_FILE,
  renderContractTypes,
  renderRecordTypes,
  TYPES_FILE,
} from "../../scripts/contract-types.mjs";

const SRC = join(dirname(fileURLToPath(import.meta.url)), "..");

function pageSources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === "testing" ? [] : pageSources(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

/** Every `invoke("name"` and `listen("name"` in the page's own modules, with its file. */
function calls(kind: "invoke" | "listen"): { file: string; name: string }[] {
  const pattern = new RegExp(`\\b${kind}\\s*(?:<[^>()]*>)?\\(\\s*["'\`]([^"'\`]+)["'\`]`, "g");
  return pageSources(SRC).flatMap((path) =>
    [...readFileSync(path, "utf8").matchAll(pattern)].map((m) => ({ file: relative(SRC, path), name: m[1] })),
  );
}

describe("the bridge declaration", () => {
  it("generated the page's types (run node scripts/contract-types.mjs after changing it)", () => {
    expect(readFileSync(TYPES_FILE, "utf8")).toBe(renderContractTypes(contract));
  });

  it("generated the page's records and provider tables (contract/records.json)", () => {
    expect(readFileSync(RECORD_TYPES_FILE, "utf8")).toBe(renderRecordTypes(records));
  });

  it("declares every command and event the page uses, and only api/ names them", () => {
    const commands = calls("invoke");
    const events = calls("listen");
    expect(commands.length).toBeGreaterThan(40);
    expect(commands.filter((c) => !(c.name in contract.commands))).toEqual([]);
    expect(events.filter((e) => !(e.name in contract.events))).toEqual([]);
    expect([...commands, ...events].filter((c) => !c.file.startsWith("api/"))).toEqual([]);
  });

  it("catches a misspelt name in a page module", () => {
    const pattern = /\binvoke\s*(?:<[^>()]*>)?\(\s*["'`]([^"'`]+)["'`]/g;
    const found = [...'invoke("send_promt", { prompt })'.matchAll(pattern)].map((m) => m[1]);
    expect(found.filter((n) => !(n in contract.commands))).toEqual(["send_promt"]);
  });
});

describe("the fake bridge", () => {
  const fake = () => createFakeBridge({});

  it("offers exactly the declared window, app and open operations", () => {
    const { window: win, app, ...rest } = fake().api;
    const ops = (o: object) => Object.keys(o).filter((k) => k !== "onFocusChanged").sort();
    expect(ops(win)).toEqual(Object.keys(contract.window).sort());
    expect(ops(app)).toEqual(Object.keys(contract.app).sort());
    expect(Object.keys(rest).filter((k) => k !== "invoke" && k !== "listen")).toEqual(Object.keys(contract.open));
  });

  it("scripts only declared commands", () => {
    expect(fake().handlerNames().filter((n) => !(n in contract.commands))).toEqual([]);
    expect(() => fake().setHandler("send_promt", () => null)).toThrow("not a declared command");
    expect(() => fake().emit("agent-stepped", {})).toThrow("not a declared event");
  });

  it("answers undeclared names and bad arguments with the back end's texts", async () => {
    const cases: [string, unknown, string][] = [
      ["send_promt", { prompt: "x" }, "command send_promt not found"],
      ["Send_prompt", { prompt: "x" }, "command Send_prompt not found"],
      ["send_prompt", {}, "command `send_prompt`: argument `prompt` is missing"],
      [
        "send_prompt",
        { prompt: null },
        "command `send_prompt`: argument `prompt` was refused: invalid type: null, expected a string",
      ],
      [
        "respond_approval",
        { requestId: "r1", approved: "yes" },
        "command `respond_approval`: argument `approved` was refused: invalid type: string, expected a boolean",
      ],
      [
        "respond_approval",
        { approved: 1 },
        "command `respond_approval`: argument `requestId` is missing",
      ],
      [
        "delete_run",
        { id: 1.5 },
        "command `delete_run`: argument `id` was refused: invalid type: floating point, expected i64",
      ],
      [
        "list_runs",
        { limit: "5" },
        "command `list_runs`: argument `limit` was refused: invalid type: string, expected i64",
      ],
      [
        "migrate_quick_notes",
        { notes: ["a", 2] },
        "command `migrate_quick_notes`: argument `notes` was refused: invalid type: integer, expected a string",
      ],
      [
        "migrate_quick_notes",
        { notes: "a" },
        "command `migrate_quick_notes`: argument `notes` was refused: invalid type: string, expected a sequence",
      ],
      [
        "create_trigger",
        { trigger: [] as unknown[] },
        // The list form passes the argument check and reaches the (scripted) body.
        "fake bridge: the list form of a trigger is not scripted",
      ],
      [
        "create_trigger",
        { trigger: "t" },
        "command `create_trigger`: argument `trigger` was refused: invalid type: string, expected struct Trigger",
      ],
      ["save_workflow", {}, "command `save_workflow`: argument `workflow` is missing"],
      ["add_note", [1], "command `add_note`: the arguments must be a JSON object"],
    ];
    for (const [cmd, args, text] of cases) {
      const f = fake();
      await expect(f.api.invoke(cmd, args as Record<string, unknown>)).rejects.toBe(text);
    }
  });

  it("lets optional keys be absent or null, ignores keys it does not read, and drops undefined", async () => {
    const f = fake();
    f.setHandler("ollama_status", () => ({ running: true, models: [] }));
    f.setHandler("list_runs", () => []);
    await expect(f.api.invoke("ollama_status", {})).resolves.toEqual({ running: true, models: [] });
    await expect(f.api.invoke("ollama_status", { baseUrl: null })).resolves.toBeTruthy();
    await expect(f.api.invoke("list_runs", { limit: undefined, extra: 1 })).resolves.toEqual([]);
    await expect(f.api.invoke("list_runs", [] as unknown as Record<string, unknown>)).resolves.toEqual([]);
  });
});
