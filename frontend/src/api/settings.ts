// The settings file and the log file.
import { invoke } from "../bridge";
import type { AppSettings } from "./wire";

export const getSettings = () => invoke("get_settings");
export const saveSettings = (settings: AppSettings) => invoke("save_settings", { settings });
/** Why the settings are the defaults when settings.json is there but does not read; null when it reads. */
export const getSettingsProblem = () => invoke("get_settings_problem");
export const getLogPath = () => invoke("get_log_path");
export const openLogs = () => invoke("open_logs");
