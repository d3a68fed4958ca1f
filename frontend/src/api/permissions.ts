// The privacy permissions the tools need.
import { invoke } from "../bridge";

export const checkPermissions = () => invoke("check_permissions");
export const requestPermission = (kind: string) => invoke("request_permission", { kind });
export const openPermissionSettings = (kind: string) => invoke("open_permission_settings", { kind });
