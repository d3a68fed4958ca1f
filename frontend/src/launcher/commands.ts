// The example-command vocabulary: the sample-command table, the default
// suggestions drawn from it, and the icon chooser for application names.
import {
  AlarmClock, AppWindow, ArrowLeft, ArrowRight, Battery, Bell, Bluetooth, BookmarkPlus, Calculator,
  Calendar, CalendarClock, CalendarPlus, Camera, CheckCircle, CheckSquare, Chromium, Clipboard,
  ClipboardCopy, Clock, Code, Coffee, Contact, Eraser, FileDown, FilePlus, FileSearch,
  FileText, Flame, Folder, FolderOpen, Globe, Image, Inbox, Info, Key, Link, List, ListChecks,
  ListMusic, ListOrdered, Lock, Mail, MailPlus, MailSearch, MapPin, Map as MapIcon, MessageSquare,
  MessagesSquare, Monitor, Moon, MoonStar, Music, Navigation, Package, Pause, Play, PlusSquare,
  Power, RefreshCw, Repeat, RotateCcw, Save, Search, Send, Settings, Shuffle, SkipBack, SkipForward,
  Sparkles, StickyNote, Target, Terminal, Timer, Trash2, TrendingUp, User, UserSearch, Users, Video,
  Volume2, Wifi, WifiOff, X, XCircle, Lightbulb, ShoppingCart, type LucideIcon,
} from "lucide-react";

export interface SampleCommand {
  category: string;
  command: string;
  description: string;
  icon: LucideIcon;
}

export interface SuggestionItem {
  icon: LucideIcon;
  label: string;
  prompt: string;
  category: string;
  isRunning?: boolean;
}

const row = (category: string, description: string, command: string, icon: LucideIcon): SampleCommand => ({
  category,
  command,
  description,
  icon,
});

export const SAMPLE_COMMANDS: readonly SampleCommand[] = [
  row("Messages", "Send iMessage", 'send message to Tobrin saying "Meeting at 3pm"', Send),
  row("Messages", "View recent texts", "read my recent messages", MessageSquare),
  row("Messages", "Search message history", "search messages from Melvara", MessagesSquare),
  row("Messages", "Send message", 'send message to Mom saying "Good morning"', Send),
  row("Notes", "Create new note", 'Create a note called "Meeting Notes" with bullet points', FilePlus),
  row("Notes", "Search notes", 'Search notes for "budget"', FileSearch),
  row("Notes", "View all notes", "List all my notes", FileText),
  row("Notes", "List folders", "Show my note folders", Folder),
  row("Calendar", "List upcoming events", "show my calendar events", Calendar),
  row("Calendar", "Create new event", "create calendar event: Team Sync on: ", CalendarPlus),
  row("Calendar", "Check tomorrow events", "what is my schedule for tomorrow", CalendarClock),
  row("Calendar", "Schedule meeting", "schedule meeting: Project review on: ", Users),
  row("Reminders", "Create reminder", "Remind me to call Tobrin on: ", Bell),
  row("Reminders", "List reminders", "Show all my reminders", List),
  row("Reminders", "Find reminders", 'Search reminders for "groceries"', Search),
  row("Reminders", "Mark as done", "Complete reminder about dentist", CheckCircle),
  row("Reminders", "List by category", "Show reminders in Shopping list", ListChecks),
  row("Contacts", "Search contacts", "Find contact Tobrin Quarrow", UserSearch),
  row("Contacts", "Get contact details", "Show contact info for Mom", Contact),
  row("Contacts", "View all contacts", "List all my contacts", User),
  row("Mail", "Check inbox", "Read my recent emails", Inbox),
  row("Mail", "Check for new emails", "check unread emails", Mail),
  row("Mail", "Find emails", "search emails for invoice", MailSearch),
  row(
    "Mail",
    "Send email",
    "send email to tobrin@example.com subject: Meeting confirmed body: Meeting is confirmed on: ",
    MailPlus,
  ),
  row("Mail", "Search emails by sender", "find emails from boss", Search),
  row("Maps", "Find nearby coffee shops", "search for coffee shops with Maps", Coffee),
  row("Maps", "Navigate between locations", "get directions from home to work with Maps", Navigation),
  row("Maps", "Search specific places", "search for parks in Poznań with Maps", MapPin),
  row("Maps", "Navigate to specific location", "get directions to Stary Browar Poznań with Maps", MapIcon),
  row("Files", "Read file contents", "Read file ~/Documents/notes.txt", FileText),
  row("Files", "Write to file", 'Write "Hello World" to ~/Desktop/test.txt', FilePlus),
  row("Files", "List directory", "List files in ~/Documents", FolderOpen),
  row("Files", "Search files", "Search for TODO in current directory", FileSearch),
  row("Files", "File metadata", "Get info about ~/Downloads/file.zip", Info),
  row("Apps", "Launch app", "open Safari", AppWindow),
  row("Apps", "Close app", "quit Chrome", XCircle),
  row("Apps", "List running apps", "What apps are running?", List),
  row("Apps", "Show all apps", "List installed apps", Package),
  row("Apps", "App icons info", "Get app icon mapping", Image),
  row("System", "Do Not Disturb on", "Enable focus mode", Moon),
  row("System", "Do Not Disturb off", "Disable focus mode", Bell),
  row("System", "Restart system", "Restart computer", RotateCcw),
  row("System", "Shutdown system", "Shutdown computer", Power),
  row("System", "WiFi information", "Check WiFi status", Wifi),
  row("System", "Adjust volume", "Set volume to 50", Volume2),
  row("System", "Check clipboard", "What's in my clipboard?", Clipboard),
  row("System", "Set clipboard", 'Copy "Hello World" to clipboard', ClipboardCopy),
  row("System", "Capture screen", "Take screenshot", Camera),
  row("System", "Display notification", "Show notification: Build complete", Bell),
  row("System", "Get system details", "Show system info", Monitor),
  row("System", "Clear trash", "Empty trash", Trash2),
  row("System", "Lock computer", "Lock screen", Lock),
  row("System", "Disable WiFi", "Turn off WiFi", WifiOff),
  row("System", "Turn on Bluetooth", "Enable Bluetooth", Bluetooth),
  row("System", "Battery info", "Check battery status", Battery),
  row("System", "Toggle appearance", "Enable dark mode", MoonStar),
  row("System", "Shell command", "Run ls -la", Terminal),
  row("System", "Turn off screen", "Sleep display", Monitor),
  row("Browser", "Open URL", "Open example.com", Globe),
  row("Browser", "Web search", 'Search for "best restaurants NYC"', Search),
  row("Browser", "Active tab info", "What's the current tab?", Info),
  row("Browser", "Close tab", "Close current tab", X),
  row("Browser", "Save bookmark", "Bookmark this page", BookmarkPlus),
  row("Browser", "Export to PDF", "Save page as PDF", FileDown),
  row("Browser", "Show open tabs", "List all Chrome tabs", Chromium),
  row("Browser", "Refresh tab", "Reload page", RefreshCw),
  row("Browser", "Navigate back", "Go back", ArrowLeft),
  row("Browser", "Navigate forward", "Go forward", ArrowRight),
  row("Browser", "Delete browsing data", "Clear browser history", Eraser),
  row("Media", "Play/pause", "Play music", Play),
  row("Media", "Pause playback", "Pause Spotify", Pause),
  row("Media", "Skip track", "Next song", SkipForward),
  row("Media", "Go back track", "Previous song", SkipBack),
  row("Media", "Current track info", "What's playing?", Music),
  row("Media", "Media volume", "Set Spotify volume to 70", Volume2),
  row("Media", "Search and play", "Play Bohemian Rhapsody", Play),
  row("Media", "New playlist", 'Create playlist "Workout Mix"', ListMusic),
  row("Media", "Add to playlist", "Add to playlist Favorites", PlusSquare),
  row("Media", "Toggle shuffle", "Enable shuffle", Shuffle),
  row("Media", "Toggle repeat", "Repeat current song", Repeat),
  row("Media", "Record screen", "Start screen recording", Video),
  row("Tasks", "New task", "Create task: Finish report by: ", CheckSquare),
  row("Tasks", "List all tasks", "Show my tasks", ListChecks),
  row("Tasks", "Mark task done", "Complete task about report", CheckCircle),
  row("Tasks", "Remove tasks", "Delete completed tasks", Trash2),
  row("Focus", "Pomodoro timer", "Start 25 minute pomodoro", Timer),
  row("Focus", "Break timer", "Take a 5 minute break", Coffee),
  row("Focus", "View statistics", "Show my pomodoro stats", TrendingUp),
  row("Habits", "Track habit", "Mark exercise as done", Target),
  row("Habits", "View habit streak", "Show my exercise streak", Flame),
  row("Notes", "Search productivity notes", 'Search notes for "important"', FileSearch),
  row("Tasks", "Filter by priority", "List high priority tasks", ListOrdered),
  row("Focus", "Daily stats", "How many pomodoros today?", AlarmClock),
  row("Quick Notes", "Save quick note", "remember to buy milk", StickyNote),
  row("Quick Notes", "Show saved notes", "what did I remember", Sparkles),
  row("Quick Notes", "Clear all notes", "forget all", Trash2),
  row("Quick Notes", "Remember a task", "remember to call Tobrin tomorrow", CheckSquare),
  row("Quick Notes", "Remember an idea", "remember app idea: dark mode for settings", Lightbulb),
  row("Quick Notes", "Remember shopping", "remember to buy: milk, eggs, bread", ShoppingCart),
  row("Quick Notes", "Remember a password", "remember wifi password is Sunflower2024", Key),
  row("Quick Notes", "Remember a link", "remember to check https://github.com/trending", Link),
  row("Quick Notes", "Remember a meeting", "remember team sync at 3pm today", Clock),
  row("Quick Notes", "Remember something", "remember ", Save),
];

const SUGGESTION_CATEGORIES = new Set([
  "Messages", "Notes", "Calendar", "Reminders", "Contacts", "Mail", "Maps", "System", "Quick Notes",
]);

export const DEFAULT_SUGGESTIONS: readonly SuggestionItem[] = SAMPLE_COMMANDS.filter((c) =>
  SUGGESTION_CATEGORIES.has(c.category),
)
  .slice(0, 30)
  .map((c) => ({ icon: c.icon, label: c.description, prompt: c.command, category: c.category }));

const ICON_RULES: ReadonlyArray<[readonly string[], LucideIcon]> = [
  [["safari", "browser"], Globe],
  [["chrome", "chromium"], Chromium],
  [["message", "imessage", "slack", "discord"], MessageSquare],
  [["mail", "outlook"], Mail],
  [["facetime", "zoom", "teams"], Video],
  [["vscode", "code", "xcode", "cursor"], Code],
  [["photo", "preview"], Image],
  [["camera"], Camera],
  [["maps", "location"], MapPin],
  [["music", "spotify", "itunes"], Music],
  [["calendar", "fantastical"], Calendar],
  [["notes", "notion", "obsidian"], FileText],
  [["terminal", "iterm"], Terminal],
  [["settings", "preferences"], Settings],
  [["calculator"], Calculator],
  [["clock", "time"], Clock],
  [["finder"], FolderOpen],
];

/** The icon of an application item, chosen from its name. */
export function iconForApp(name: string): LucideIcon {
  const n = name.toLowerCase();
  for (const [words, icon] of ICON_RULES) if (words.some((w) => n.includes(w))) return icon;
  return Package;
}

