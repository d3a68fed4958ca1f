// Installed applications and their icons.
import { invoke } from "../bridge";

export const openApplication = (appName: string) => invoke("open_application", { appName });
export const getAppIconPath = (appName: string) => invoke("get_app_icon_path", { appName });
