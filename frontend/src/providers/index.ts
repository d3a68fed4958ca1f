// Provider pieces shared by the settings panel and the first-run wizard.
export * from "./catalog";
export { ModelChips } from "./ModelChips";
export { OllamaStatusBox, ollamaRunningText } from "./OllamaStatusBox";
export { InstalledModelSelect } from "./InstalledModelSelect";
export { useOllamaStatus } from "./useOllamaStatus";
export { useStoredKeys, type PerCloud } from "./useStoredKeys";
