// Writes src/api/contract.gen.ts, the page's types of every command, event and
// window, app and open operation declared in contract/bridge.json. Run after changing the declaration:
//   node scripts/contract-types.mjs
// A test fails while the written file is out of date.
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
export const CONTRACT_FILE = join(here, "..", "..", "contract", "bridge.json");
export const TYPES_FILE = join(here, "..", "src", "api", "contract.gen.ts");

const ARG_TYPES = { text: "string", integer: "number", boolean: "boolean", texts: "string[]", any: "unknown", record: "unknown" };
const VALUE_TYPES = { null: "null", text: "string", boolean: "boolean", texts: "string[]", number: "number" };
const OPERATION_ARGS = { text: "string", number: "number" };

const key = (k) => (/^[A-Za-z_$][\w$]*$/.test(k) ? k : JSON.stringify(k));

/** The TypeScript of one result or payload: a plain word, a wire type, a list of them, or one that may be null. */
function valueType(word) {
  if (word.endsWith("?")) return `${valueType(word.slice(0, -1))} | null`;
  if (word.endsWith("[]")) return `${valueType(word.slice(0, -2))}[]`;
  return VALUE_TYPES[word] ?? `W.${word}`;
}

/** The TypeScript of one argument kind ("record:Trigger", "integer?", ...). */
function argType(spec) {
  const optional = spec.endsWith("?");
  const [kind, wire] = (optional ? spec.slice(0, -1) : spec).split(":");
  if (!(kind in ARG_TYPES)) throw new Error(`unknown argument kind ${spec}`);
  const type = wire ? `W.${wire}` : ARG_TYPES[kind];
  return { optional, type: optional ? `${type} | null` : type };
}

export function renderContractTypes(contract) {
  const lines = [
    "// Generated from contract/bridge.json by scripts/contract-types.mjs; do not edit.",
    'import type * as W from "./wire";',
    "",
    "export interface Commands {",
  ];
  for (const [name, c] of Object.entries(contract.commands)) {
    const args = Object.entries(c.args).map(([k, spec]) => {
      const a = argType(spec);
      return `${key(k)}${a.optional ? "?" : ""}: ${a.type}`;
    });
    const argsType = args.length === 0 ? "Record<string, never>" : `{ ${args.join("; ")} }`;
    lines.push(`  ${key(name)}: { args: ${argsType}; result: ${valueType(c.result)}; runs: "${c.runs}" };`);
  }
  lines.push("}", "", "export interface Events {");
  for (const [name, payload] of Object.entries(contract.events)) lines.push(`  ${key(name)}: ${valueType(payload)};`);
  lines.push("}");
  // The operations are methods with positional parameters, in the declared order.
  for (const [group, title] of [["window", "WindowOperations"], ["app", "AppOperations"], ["open", "OpenOperations"]]) {
    lines.push("", `export interface ${title} {`);
    for (const [name, op] of Object.entries(contract[group])) {
      const params = Object.entries(op.args).map(([k, kind]) => {
        if (!(kind in OPERATION_ARGS)) throw new Error(`unknown argument kind ${kind} of ${group}.${name}`);
        return `${k}: ${OPERATION_ARGS[kind]}`;
      });
      const result = op.result === "null" ? "void" : valueType(op.result);
      lines.push(`  ${key(name)}(${params.join(", ")}): Promise<${result}>;`);
    }
    lines.push("}");
  }
  lines.push("");
  return lines.join("\n");
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  writeFileSync(TYPES_FILE, renderContractTypes(JSON.parse(readFileSync(CONTRACT_FILE, "utf8"))));
}
