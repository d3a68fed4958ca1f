import { useState } from "react";
import { startMcpServers } from "../api/mcp";
import { useOnce } from "../hooks/useOnce";

/** Starts the MCP servers once; mcpLoading stays true until the call settles either way. */
export function useMcpStartup(): { mcpLoading: boolean } {
  const [mcpLoading, setMcpLoading] = useState(true);
  useOnce(() => {
    startMcpServers()
      .catch((e) => console.error("Failed to start MCP servers:", e))
      .finally(() => setMcpLoading(false));
  });
  return { mcpLoading };
}
