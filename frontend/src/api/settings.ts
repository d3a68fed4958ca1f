// The settings file and the log file.
import { invoke } from "../bridge";
import type { AppSettings } from "./wire";

export const getSettings = () => invoke("get_settings");
export const saveSettings = (settings: AppSettings) => invoke("save_settings", { settings });
export const getLogPath = () => invoke("get_log_path");
export const openLogs = () => invoke("open_logs");
