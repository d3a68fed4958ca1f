// The tool audit log. Without a limit the back end's default applies.
import { invoke } from "../bridge";

export const getAuditLog = (limit?: number) => invoke("get_audit_log", { limit });
