// The MCP servers of the configuration file.
import { invoke } from "../bridge";

export const startMcpServers = () => invoke("start_mcp_server");
export const stopMcpServers = () => invoke("stop_mcp_server");
export const listMcpTools = () => invoke("list_mcp_tools");
