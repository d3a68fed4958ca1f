// Applications from GIO's registry (desktop entries), icons from the GTK icon
// theme, memory from /proc.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <fstream>

#include "platform/apps.h"

namespace platform {
namespace {

// Finds installed applications by name to launch them or render their icon as PNG, lists the names
// fit to show, and reports this process's resident memory. Launching and icon rendering both go
// through find_application, which scans a fresh AppList and returns a reference of its own, so the
// match outlives that list and the caller must unref it. AppList releases the list and its entries
// when it leaves scope.
struct AppList {
  GList* apps = g_app_info_get_all();
  ~AppList() { g_list_free_full(apps, g_object_unref); }
};

std::string casefold(const char* s) {
  char* f = g_utf8_casefold(s, -1);
  std::string out = f != nullptr ? f : "";
  g_free(f);
  return out;
}

// Turns "firefox.desktop" into "firefox"; an id that is nothing but the suffix stays whole, and a
// missing id gives an empty string.
std::string desktop_id_stem(GAppInfo* app) {
  const char* id = g_app_info_get_id(app);
  std::string s = id != nullptr ? id : "";
  constexpr std::string_view kSuffix = ".desktop";
  if (s.size() > kSuffix.size() &&
      s.compare(s.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0) {
    s.resize(s.size() - kSuffix.size());
  }
  return s;
}

// The application called `name`: its shown name exactly, else ignoring case,
// else its desktop id. A new reference, or nullptr.
GAppInfo* find_application(const std::string& name) {
  // Case folding needs valid UTF-8. With the length passed explicitly, a name holding a NUL byte
  // fails here too instead of being cut short at c_str().
  if (name.empty() || !g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) {
    return nullptr;
  }
  AppList list;
  const std::string folded = casefold(name.c_str());
  GAppInfo* by_case = nullptr;
  GAppInfo* by_id = nullptr;
  for (GList* l = list.apps; l != nullptr; l = l->next) {
    auto* app = G_APP_INFO(l->data);
    const char* shown = g_app_info_get_name(app);
    if (shown == nullptr) continue;
    if (name == shown) return G_APP_INFO(g_object_ref(app));
    // The first hit of each kind is kept, but the scan goes on because a later entry may match
    // exactly. For "FIREFOX", an entry shown as "Firefox" beats one that matches only by id,
    // wherever each stands in the list.
    if (by_case == nullptr && casefold(shown) == folded) by_case = app;
    if (by_id == nullptr && casefold(desktop_id_stem(app).c_str()) == folded) by_id = app;
  }
  GAppInfo* found = by_case != nullptr ? by_case : by_id;
  return found != nullptr ? G_APP_INFO(g_object_ref(found)) : nullptr;
}

}  // namespace

LaunchResult launch_application(const std::string& name) {
  GAppInfo* app = find_application(name);
  if (app == nullptr) {
    return {LaunchOutcome::kNotFound, "Unable to find application named '" + name + "'"};
  }
  GError* error = nullptr;
  const gboolean ok = g_app_info_launch(app, nullptr, nullptr, &error);
  g_object_unref(app);
  if (!ok) {
    // Copied before g_clear_error frees the message.
    std::string text = error != nullptr ? error->message : "the application did not start";
    g_clear_error(&error);
    return {LaunchOutcome::kFailed, text};
  }
  return {LaunchOutcome::kLaunched, {}};
}

IconResult application_icon_png(const std::string& name, int size) {
  GAppInfo* app = find_application(name);
  if (app == nullptr) return {IconOutcome::kNoApplication, {}};
  GIcon* icon = g_app_info_get_icon(app);  // owned by app
  IconResult result{IconOutcome::kNoIcon, {}};
  if (icon != nullptr) {
    // A theme of our own: the default one belongs to the main thread.
    GtkIconTheme* theme = gtk_icon_theme_new();
    GdkPixbuf* pixbuf = nullptr;
    if (GtkIconInfo* info =
            gtk_icon_theme_lookup_by_gicon(theme, icon, size, GTK_ICON_LOOKUP_FORCE_SIZE)) {
      pixbuf = gtk_icon_info_load_icon(info, nullptr);
      g_object_unref(info);
    }
    // Falls back to the icon's own file when the theme yields no image; a file without a local
    // path leaves the result at kNoIcon.
    if (pixbuf == nullptr && G_IS_FILE_ICON(icon)) {
      if (char* path = g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon)))) {
        pixbuf = gdk_pixbuf_new_from_file_at_size(path, size, size, nullptr);
        g_free(path);
      }
    }
    if (pixbuf != nullptr) {
      gchar* buffer = nullptr;
      gsize length = 0;
      if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "png", nullptr, nullptr)) {
        // The length is passed because PNG data contains zero bytes.
        result = {IconOutcome::kFound, std::string(buffer, length)};
      }
      g_free(buffer);
      g_object_unref(pixbuf);
    }
    g_object_unref(theme);
  }
  g_object_unref(app);
  return result;
}

std::vector<std::string> application_names() {
  std::vector<std::string> out;
  AppList list;
  for (GList* l = list.apps; l != nullptr; l = l->next) {
    auto* app = G_APP_INFO(l->data);
    // Only this listing filters; find_application also matches entries that are hidden here.
    if (!g_app_info_should_show(app)) continue;
    if (const char* shown = g_app_info_get_name(app)) out.emplace_back(shown);
  }
  return out;
}

std::optional<std::uint64_t> resident_memory_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size_pages = 0, resident_pages = 0;
  if (!(statm >> size_pages >> resident_pages)) return std::nullopt;
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) return std::nullopt;
  // statm counts pages: 2500 resident pages of 4096 bytes give 10,240,000.
  return resident_pages * static_cast<std::uint64_t>(page);
}

}  // namespace platform
