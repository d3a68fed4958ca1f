import { useState } from "react";
import { startMcpServers } from "../api/mcp";
import { errorText } from "../bridge";
import { useOnce } from "../hooks/useOnce";

/**
 * Starts the MCP servers once; mcpLoading stays true until the call settles
 * either way. mcpError is the start's error text ("" when it went through),
 * kept for the readiness drop-down.
 */
export function useMcpStartup(): { mcpLoading: boolean; mcpError: string } {
  const [mcpLoading, setMcpLoading] = useState(true);
  const [mcpError, setMcpError] = useState("");
  useOnce(() => {
    startMcpServers()
      .catch((e) => {
        console.error("Failed to start MCP servers:", e);
        setMcpError(errorText(e) || "The MCP servers did not start");
      })
      .finally(() => setMcpLoading(false));
  });
  return { mcpLoading, mcpError };
}
