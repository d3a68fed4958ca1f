// The launcher window and the tray menu's requests to the page.
import { invoke, listen } from "../bridge";

export const hideWindow = () => invoke("hide_window");

export const onOpenSettings = (handler: () => void) => listen("open-settings", handler);
export const onOpenWorkflows = (handler: () => void) => listen("open-workflows", handler);
export const onNewSession = (handler: () => void) => listen("new-session", handler);
