// The launcher window and the tray menu's requests to the page.
import { invoke, listen } from "../bridge";

export const hideWindow = () => invoke("hide_window");
/** Hides for the blur just heard of; the shell drops it if the window was shown again since. */
export const hideWindowAfterBlur = () => invoke("hide_window", { blur: true });

export const onOpenSettings = (handler: () => void) => listen("open-settings", handler);
export const onOpenWorkflows = (handler: () => void) => listen("open-workflows", handler);
export const onNewSession = (handler: () => void) => listen("new-session", handler);
