// The panel's settings record. Every edit replaces the record and saves it
// whole; saves run one after another in the order of the edits, so the last
// edit is the one the file keeps. A refused save puts the view back to the
// last record the back end accepted and says why.
import { useCallback, useRef, useState } from "react";
import { getStoreProblem } from "../api/history";
import { getSettings, getSettingsProblem, saveSettings } from "../api/settings";
import type { AppSettings } from "../api/wire";
import { errorText } from "../bridge";
import { defaultSettings, mergeSettings } from "../providers";

const DEFAULT_SETTINGS = defaultSettings();

export interface SettingsRecord {
  settings: AppSettings;
  /** The text of the last refused save, "" once a later save went through. */
  saveError: string;
  /** Why settings.json gave the defaults ("" when it reads); a save replaces the file and ends it. */
  fileProblem: string;
  /** Why quillark.db was found damaged and replaced; "" when it was not. */
  storeProblem: string;
  edit: (change: (current: AppSettings) => AppSettings) => void;
  /** Reads the record from the back end; a failure keeps the defaults. */
  load: () => Promise<void>;
}

export function useSettingsRecord(): SettingsRecord {
  const [settings, setSettings] = useState<AppSettings>(DEFAULT_SETTINGS);
  const [saveError, setSaveError] = useState("");
  const [fileProblem, setFileProblem] = useState("");
  const [storeProblem, setStoreProblem] = useState("");
  const current = useRef<AppSettings>(DEFAULT_SETTINGS);
  const saved = useRef<AppSettings>(DEFAULT_SETTINGS);
  const queue = useRef<Promise<void>>(Promise.resolve());
  const lastEdit = useRef(0);

  const show = (s: AppSettings) => {
    current.current = s;
    setSettings(s);
  };

  const load = useCallback(async () => {
    getSettingsProblem().then(
      (p) => setFileProblem(p ?? ""),
      () => {},
    );
    getStoreProblem().then(
      (p) => setStoreProblem(p ?? ""),
      () => {},
    );
    try {
      const s = mergeSettings(DEFAULT_SETTINGS, await getSettings());
      saved.current = s;
      // An edit made while the record was loading stays on screen.
      if (lastEdit.current === 0) show(s);
    } catch {
      // The defaults stay.
    }
  }, []);

  const edit = useCallback((change: (s: AppSettings) => AppSettings) => {
    const next = change(current.current);
    show(next);
    const n = ++lastEdit.current;
    queue.current = queue.current.then(async () => {
      try {
        await saveSettings(next);
        saved.current = next;
        setFileProblem("");
        if (n === lastEdit.current) setSaveError("");
      } catch (e) {
        // A later edit's save decides what is shown.
        if (n !== lastEdit.current) return;
        show(saved.current);
        setSaveError(errorText(e) || "The back end refused the settings");
      }
    });
  }, []);

  return { settings, saveError, fileProblem, storeProblem, edit, load };
}
