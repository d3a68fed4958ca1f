// The MCP servers of the configuration file.
import { invoke } from "../bridge";

export const startMcpServers = () => invoke("start_mcp_server");
const listMcpTools = () => invoke("list_mcp_tools");

/** The names of the tools the running servers offer now; none when the catalogue cannot be read. */
export async function mcpToolNames(): Promise<Set<string>> {
  const names = new Set<string>();
  try {
    const catalog: unknown = JSON.parse(await listMcpTools());
    for (const server of Object.values(catalog && typeof catalog === "object" ? catalog : {})) {
      const tools: unknown = server && typeof server === "object" ? (server as { tools?: unknown }).tools : null;
      if (!Array.isArray(tools)) continue;
      for (const t of tools) {
        const name: unknown = t && typeof t === "object" ? (t as { name?: unknown }).name : null;
        if (typeof name === "string") names.add(name);
      }
    }
  } catch {
    // No catalogue, no tools.
  }
  return names;
}
