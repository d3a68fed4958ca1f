// The readiness report: provider, MCP servers and permissions in one reply.
import { invoke } from "../bridge";

export const healthCheck = () => invoke("health_check");
