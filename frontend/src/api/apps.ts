// Installed applications, their icons, and the launcher's own memory use.
import { invoke } from "../bridge";

export const openApplication = (appName: string) => invoke("open_application", { appName });
export const getAppIconPath = (appName: string) => invoke("get_app_icon_path", { appName });
export const getAllApplications = () => invoke("get_all_applications");
export const getMemoryUsage = () => invoke("get_memory_usage");
