/*
 * Resolves loose application names, starts applications, fetches their icons and reports memory
 * use, leaving the desktop work to the platform layer and shaping its outcomes into texts or data
 * for the page. Opening goes through the alias table, while the icon lookup takes the name as
 * given but filters it first. Apart from the constant alias table no state is kept between calls.
 */
#include "platform/apps.h"

#include <algorithm>
#include <map>

#include "core/text.h"
#include "system/system.h"

namespace apps {
namespace {

// Icons go to the launcher's suggestion list; this is plenty for it.
constexpr int kIconSize = 128;

// Keys must be in lower case, because map_alias lower-cases the name before the lookup; a key with
// a capital would never match. The table is built on the first call, and the language makes that
// initialisation thread-safe.
const std::map<std::string, std::string, std::less<>>& alias_table() {
  static const std::map<std::string, std::string, std::less<>> kAliases = {
      {"gry", "Chess"},
      {"mapy", "Maps"},
      {"zegar", "Clock"},
      {"akcje", "Shortcuts"},
      {"sklep", "App Store"},
      {"pogoda", "Weather"},
      {"muzyka", "Music"},
      {"safari", "Safari"},
      {"finder", "Finder"},
      {"sticky", "Stickies"},
      {"notatki", "Notes"},
      {"zdjęcia", "Photos"},
      {"kontakty", "Contacts"},
      {"terminal", "Terminal"},
      {"podcasty", "Podcasts"},
      {"słownik", "Dictionary"},
      {"czcionki", "Font Book"},
      {"podgląd", "Preview"},
      {"kalendarz", "Calendar"},
      {"telewizja", "TV"},
      {"książki", "Books"},
      {"kalkulator", "Calculator"},
      {"ustawienia", "System Settings"},
      {"wiadomości", "Messages"},
      {"sticky notes", "Stickies"},
      {"przypomnienia", "Reminders"},
      {"głosowe notatki", "VoiceMemos"},
      {"notatki samoprzylepne", "Stickies"},
  };
  return kAliases;
}

// Names that reach the icon lookup may come from model output: plain names only.
bool plain_name(const std::string& name) {
  // Refuses "/" and ".." anywhere in the name, so even "A..B" fails; the empty name is refused as
  // well.
  return !name.empty() && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos && name.find("..") == std::string::npos;
}

}  // namespace

std::string map_alias(const std::string& name) {
  const auto& table = alias_table();
  // "Zegar" becomes "zegar" and yields "Clock". A name with no entry comes back with its own
  // capitals, not the lower-cased form.
  if (auto it = table.find(core::to_lower(name)); it != table.end()) return it->second;
  return name;
}

core::Result<std::string> open_application(const std::string& app_name) {
  const std::string mapped = map_alias(app_name);
  // A std::string can hold a NUL, where a C string would end, so such a name is answered here and
  // never reaches the launcher. Messages begin with the name as the caller gave it, and this one
  // also shows the mapped name.
  if (mapped.find('\0') != std::string::npos) {
    return core::err("❌ Failed to open " + app_name + ": Unable to find application named '" +
                     mapped + "'");
  }
  const platform::LaunchResult r = platform::launch_application(mapped);
  if (r.outcome == platform::LaunchOutcome::kLaunched) return "✅ Opened " + app_name;
  return core::err("❌ Failed to open " + app_name + ": " + r.message);
}

core::Result<std::string> get_app_icon_path(const std::string& app_name) {
  if (!plain_name(app_name)) return core::err("Application not found: " + app_name);
  const platform::IconResult r = platform::application_icon_png(app_name, kIconSize);
  switch (r.outcome) {
    case platform::IconOutcome::kFound:
      return "data:image/png;base64," + base64_encode(r.png);
    case platform::IconOutcome::kNoApplication:
      return core::err("Application not found: " + app_name);
    case platform::IconOutcome::kNoIcon:
      // Leaves the switch for the shared error below, which also covers any outcome value not
      // listed.
      break;
  }
  return core::err("Could not get icon for: " + app_name);
}

std::vector<std::string> get_all_applications() {
  std::vector<std::string> names = platform::application_names();
  // std::unique removes only neighbouring duplicates, so the sort has to come first. The order is
  // by byte, which puts "Zoom" before "apple".
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

core::OrderedJson to_json(const MemoryUsage& m) {
  core::OrderedJson j = core::OrderedJson::object();
  j["totalBytes"] = m.total_bytes;
  j["totalMB"] = m.total_mb;
  return j;
}

core::Result<MemoryUsage> get_memory_usage() {
  const auto bytes = platform::resident_memory_bytes();
  if (!bytes) return core::err("Process not found");
  // The shift rounds down to whole units of 1,048,576 bytes: 1,572,864 bytes give 1.
  return MemoryUsage{*bytes, *bytes >> 20};
}

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups of three, four characters each: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts matter where char is signed: a byte of 0x80 or more would otherwise be
    // sign-extended and spoil the other bits of v.
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One or two bytes are left over, and the missing ones count as zero bits. "M" (77) gives
  // indexes 19 and 16, so "TQ=="; "Ma" gives "TWE=".
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace apps
