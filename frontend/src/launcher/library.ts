// The command library's two views over the sample-command table.
import { SAMPLE_COMMANDS, type SampleCommand } from "./commands";

export interface LibraryRow {
  row: SampleCommand;
  /** The selection index: the table position in the grouped view, the list position in the flat one. */
  index: number;
}

export interface LibraryGroup {
  category: string;
  rows: LibraryRow[];
}

/** Rows whose command, description or category contains the query, ignoring case (the query is not trimmed). */
export function matchCommands(query: string): SampleCommand[] {
  const q = query.toLowerCase();
  return SAMPLE_COMMANDS.filter((c) => [c.command, c.description, c.category].some((t) => t.toLowerCase().includes(q)));
}

/** One group per category in order of first appearance; rows keep their table position as index. */
export function groupCommands(): LibraryGroup[] {
  const groups = new Map<string, LibraryRow[]>();
  SAMPLE_COMMANDS.forEach((row, index) => {
    const list = groups.get(row.category) ?? [];
    list.push({ row, index });
    groups.set(row.category, list);
  });
  return Array.from(groups, ([category, rows]) => ({ category, rows }));
}
