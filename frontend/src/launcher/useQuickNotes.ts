import { useCallback, useRef, useState } from "react";
import { addNote as storeNote, clearNotes as clearStoredNotes, getNotes, migrateQuickNotes } from "../api/notes";
import { errorText } from "../bridge";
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

/** What adding a note came to: the notes with it, or the store's text when it did not take it. */
export type NoteAdded = { notes: string[] } | { error: string; notes: string[] };

/** The quick notes: shown once the back end has stored the change, never before. */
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

  const addNote = useCallback(async (text: string): Promise<NoteAdded> => {
    try {
      await storeNote(text);
    } catch (e) {
      return { error: errorText(e), notes: latest.current };
    }
    const next = [...latest.current, text];
    put(next);
    return { notes: next };
  }, []);

  /** Null once cleared, or the store's text (the notes shown stay). */
  const clearNotes = useCallback(async (): Promise<string | null> => {
    try {
      await clearStoredNotes();
    } catch (e) {
      return errorText(e);
    }
    put([]);
    return null;
  }, []);

  return { quickNotes, addNote, clearNotes };
}
