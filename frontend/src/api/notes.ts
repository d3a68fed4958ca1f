// The quick notes kept in the local store.
import { invoke } from "../bridge";

export const addNote = (note: string) => invoke("add_note", { note });
export const getNotes = () => invoke("get_notes");
export const clearNotes = () => invoke("clear_notes");
export const migrateQuickNotes = (notes: string[]) => invoke("migrate_quick_notes", { notes });
