// Writes src/api/contract.gen.ts, the page's types of every command, event and
// window, app and open operation declared in contract/bridge.json, and
// src/api/records.gen.ts, the records and the provider catalogue declared in
// contract/records.json. Run after changing a declaration:
//   node scripts/contract-types.mjs
// A test fails while a written file is out of date.
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
export const CONTRACT_FILE = join(here, "..", "..", "contract", "bridge.json");
export const TYPES_FILE = join(here, "..", "src", "api", "contract.gen.ts");
export const RECORDS_FILE = join(here, "..", "..", "contract", "records.json");
export const RECORD_TYPES_FILE = join(here, "..", "src", "api", "records.gen.ts");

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

const FIELD_TYPES = {
  text: "string",
  boolean: "boolean",
  u32: "number",
  u64: "number",
  i64: "number",
  f64: "number",
  texts: "string[]",
  "text map": "Record<string, string>",
  any: "unknown",
};

/** The fields of a record: every member but its "$doc". */
const fieldsOf = (record) => Object.entries(record).filter(([k]) => k !== "$doc");

/** The TypeScript of a field's kind: a plain kind, its words, a record, or a list of records. */
function fieldType(field, records, where) {
  const kind = field.kind;
  // The page reads a list of records, never changes it in place.
  if (kind.endsWith("[]") && kind.slice(0, -2) in records) return `readonly ${kind.slice(0, -2)}[]`;
  if (kind in records) return kind;
  if (!(kind in FIELD_TYPES)) throw new Error(`unknown kind ${kind} of ${where}`);
  if (field.words) {
    if (kind !== "text") throw new Error(`${where}: only a text has words`);
    const words = field.words.map((w) => JSON.stringify(w));
    if (field.openWords) words.push("(string & {})");
    return words.join(" | ");
  }
  return FIELD_TYPES[kind];
}

/** The TypeScript of a field's default: a fresh value on every call. */
function defaultValue(field, records, where) {
  if (field.kind in records) return `default${field.kind}()`;
  if (!(field.kind in FIELD_TYPES)) throw new Error(`unknown kind ${field.kind} of ${where}`);
  if (!("default" in field)) throw new Error(`${where} has no default`);
  return JSON.stringify(field.default);
}

export function renderRecordTypes(declaration) {
  const { records, providers } = declaration;
  const lines = ["// Generated from contract/records.json by scripts/contract-types.mjs; do not edit."];
  for (const [name, record] of Object.entries(records)) {
    const fields = fieldsOf(record);
    // The settings records carry defaults: the page always holds them whole.
    const withDefaults = fields.some(([, f]) => "default" in f);
    lines.push("");
    if (record.$doc) lines.push(`/** ${record.$doc} */`);
    lines.push(`export interface ${name} {`);
    for (const [k, f] of fields) {
      const where = `${name}.${k}`;
      if (f.doc) lines.push(`  /** ${f.doc} */`);
      const optional = !withDefaults && f.optional ? "?" : "";
      const nullable = !withDefaults && f.null ? " | null" : "";
      lines.push(`  ${key(k)}${optional}: ${fieldType(f, records, where)}${nullable};`);
    }
    lines.push("}");
    if (!withDefaults) continue;
    lines.push("", `/** ${name} with the back end's defaults, a fresh copy on every call. */`);
    lines.push(`export function default${name}(): ${name} {`, "  return {");
    for (const [k, f] of fields) lines.push(`    ${key(k)}: ${defaultValue(f, records, `${name}.${k}`)},`);
    lines.push("  };", "}");
  }
  const union = (ps) => ps.map((p) => JSON.stringify(p.id)).join(" | ");
  for (const p of providers) {
    if (p.check !== "key" && p.check !== "ollama") throw new Error(`unknown check ${p.check} of ${p.id}`);
    if ((p.check === "key") !== (p.keyAccount !== "")) throw new Error(`${p.id}: a key check needs a key account`);
    if ((p.onboardingChips ?? 0) > (p.modelChips ?? []).length) throw new Error(`${p.id}: more onboarding chips than chips`);
  }
  lines.push(
    "",
    "/** The providers, in the order the page offers them; the first stands for any unknown id. */",
    `export type ProviderId = ${union(providers)};`,
    "/** The providers whose readiness is a stored key. */",
    `export type KeyedProviderId = ${union(providers.filter((p) => p.check === "key"))};`,
    "",
    "export interface ProviderDecl {",
    "  id: ProviderId;",
    "  /** As texts name it. */",
    "  label: string;",
    "  /** On its button. */",
    "  choiceLabel: string;",
    "  /** What an empty model setting means on the back end (\"\": none). */",
    "  defaultModel: string;",
    "  /** Put in place when the user picks the provider. */",
    "  choiceModel: string;",
    "  /** The key store's account (\"\": no key). */",
    "  keyAccount: string;",
    "  /** How its readiness is checked: a stored key for keyAccount, or the Ollama server's answer. */",
    '  check: "key" | "ollama";',
    "  /** US dollars per million input tokens, by exact model name. */",
    "  inputUsdPerMillionTokens: Readonly<Record<string, number>>;",
    "  /** How its keys usually start (\"\": no key). */",
    "  keyPrefix: string;",
    "  /** Where its keys are made, and where its models are listed (\"\": none). */",
    "  keysPage: string;",
    "  modelsPage: string;",
    "  /** The settings panel's one-click models, in order. */",
    "  modelChips: readonly { id: string; label: string }[];",
    "  /** How many of modelChips the first-run wizard offers. */",
    "  onboardingChips: number;",
    "}",
    "",
    "export const PROVIDER_CATALOGUE: readonly ProviderDecl[] = [",
  );
  for (const p of providers) {
    const decl = {
      id: p.id,
      label: p.label,
      choiceLabel: p.choiceLabel ?? p.label,
      defaultModel: p.defaultModel,
      choiceModel: p.choiceModel ?? p.defaultModel,
      keyAccount: p.keyAccount,
      check: p.check,
      inputUsdPerMillionTokens: p.inputUsdPerMillionTokens,
      keyPrefix: p.keyPrefix ?? "",
      keysPage: p.keysPage ?? "",
      modelsPage: p.modelsPage ?? "",
      modelChips: p.modelChips ?? [],
      onboardingChips: p.onboardingChips ?? 0,
    };
    lines.push(`  ${JSON.stringify(decl)},`);
  }
  lines.push("];", "");
  return lines.join("\n");
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  writeFileSync(TYPES_FILE, renderContractTypes(JSON.parse(readFileSync(CONTRACT_FILE, "utf8"))));
  writeFileSync(RECORD_TYPES_FILE, renderRecordTypes(JSON.parse(readFileSync(RECORDS_FILE, "utf8"))));
}
