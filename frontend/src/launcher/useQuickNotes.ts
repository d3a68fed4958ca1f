import { useCallback, useRef, useState } from "react";
import { addNote as storeNote, clearNotes as clearStoredNotes, getNotes, migrateQuickNotes } from "../api/notes";
import { useOnce } from "../hooks/useOnce";

export const NOTES_KEY = "quillark_quick_notes";
export const MIGRATED_KEY = "quillark_quick_notes_migrated";

async function migrateThenLoad(): Promise<string[]> {
  if (localStorage.getItem(MIGRATED_KEY) === null) {
    const stored = localStorage.getItem(NOTES_KEY);
    if (stored !== null) {
      const parsed: unknown = JSON.parse(stored);
      if (Array.isArray(parsed) && parsed.length > 0) await migrateQuickNotes(parsed as string[]);
    }
    localStorage.setItem(MIGRATED_KEY, "true");
  }
  const notes: unknown = await getNotes();
  return Array.isArray(notes) ? notes.map(String) : [];
}

/** The quick notes: shown at once on change, stored in the back end in the background. */
export function useQuickNotes() {
  const [quickNotes, setQuickNotes] = useState<string[]>([]);
  const latest = useRef<string[]>([]);
  const put = (list: string[]) => {
    latest.current = list;
    setQuickNotes(list);
  };

  useOnce(() => {
    // Any failure leaves the flag unset so the migration is tried again next start.
    migrateThenLoad().then(put, () => {});
  });

  const addNote = useCallback((text: string): string[] => {
    const next = [...latest.current, text];
    put(next);
    storeNote(text).catch(() => {});
    return next;
  }, []);

  const clearNotes = useCallback(() => {
    put([]);
    clearStoredNotes().catch(() => {});
  }, []);

  return { quickNotes, addNote, clearNotes };
}
