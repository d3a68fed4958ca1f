// The tray icon as a StatusNotifierItem on the session bus, its menu served
// over dbusmenu. A primary click arrives as Activate; the host opens the menu
// itself from the Menu property.
#include <gio/gio.h>
#include <libdbusmenu-glib/dbusmenu-glib.h>
#include <unistd.h>

#include <iostream>

#include "platform/desktop.h"
#include "platform/linux/gui/session_bus.h"

namespace platform {
namespace {

// Publishes a tray icon on the session bus and turns clicks and menu picks from the desktop into
// the callbacks in TrayConfig. create_tray builds a SniTray and calls start, which registers the
// item object, builds the menu, requests a bus name and then waits for the watcher service. When
// that appears, the item registers itself by name, and the host can read its properties and call
// its methods. If there is no bus or start fails, the caller gets an inert AbsentTray. GLib
// callbacks hold raw pointers into the SniTray, so the destructor detaches them before the members
// go.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// GDBus dispatches by this description, so on_get_property must answer each property listed here
// with exactly the declared type.
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// start is to be called once after construction. It may fail at any step: each handle stays null
// or 0 until it is obtained, so the destructor releases only what exists.
class SniTray final : public Tray {
 public:
  explicit SniTray(TrayConfig config) : config_(std::move(config)) {}

  core::Status start() {
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus_ == nullptr) {
      std::string text = error != nullptr ? error->message : "no session bus";
      g_clear_error(&error);
      return core::err(text);
    }
    node_ = g_dbus_node_info_new_for_xml(kItemXml, &error);
    if (node_ == nullptr) {
      std::string text = error->message;
      g_clear_error(&error);
      return core::err(text);
    }
    // The empty third slot is the property setter; every property is declared read-only.
    static const GDBusInterfaceVTable vtable = {&on_method, &on_get_property, nullptr, {}};
    object_id_ = g_dbus_connection_register_object(bus_, kItemPath, node_->interfaces[0], &vtable,
                                                   this, nullptr, &error);
    if (object_id_ == 0) {
      std::string text = error->message;
      g_clear_error(&error);
      return core::err(text);
    }
    // The menu is built before the item is announced, because a host may follow the Menu property
    // as soon as it knows the item.
    build_menu();
    // The process id keeps names of different processes apart: process 4242 asks for
    // "org.kde.StatusNotifierItem-4242-1". The fixed "-1" allows for one item per process.
    bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
    name_id_ = g_bus_own_name_on_connection(bus_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                            nullptr, nullptr, nullptr, nullptr);
    // The handler runs if the watcher is already there, and again whenever it comes back, so the
    // icon registers anew after a desktop panel restarts. bus_name_ must be set by then.
    watch_id_ = g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               &on_watcher_appeared, nullptr, this, nullptr);
    return {};
  }

  ~SniTray() override {
    if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
    if (name_id_ != 0) g_bus_unown_name(name_id_);
    if (object_id_ != 0) g_dbus_connection_unregister_object(bus_, object_id_);
    // The items are kept alive only through the menu server's root, so the handlers are
    // disconnected before the server is released.
    for (auto [item, id] : item_signals_) g_signal_handler_disconnect(item, id);
    if (menu_server_ != nullptr) g_object_unref(menu_server_);
    if (node_ != nullptr) g_dbus_node_info_unref(node_);
    if (bus_ != nullptr) g_object_unref(bus_);
  }

 private:
  // User data for one menu item's signal: the tray to call and the id to report.
  struct Entry {
    SniTray* tray;
    std::string id;
  };

  void build_menu() {
    menu_server_ = dbusmenu_server_new(kMenuPath);
    DbusmenuMenuitem* root = dbusmenu_menuitem_new();
    entries_.reserve(config_.menu.size());
    for (const TrayMenuEntry& e : config_.menu) {
      DbusmenuMenuitem* item = dbusmenu_menuitem_new();
      // An entry with an empty id becomes a separator and gets neither a label nor a handler.
      if (e.id.empty()) {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE,
                                       DBUSMENU_CLIENT_TYPES_SEPARATOR);
      } else {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, e.label.c_str());
        dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
        entries_.push_back(std::make_unique<Entry>(Entry{this, e.id}));
        item_signals_.emplace_back(
            item, g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                                   G_CALLBACK(&on_item_activated), entries_.back().get()));
      }
      dbusmenu_menuitem_child_append(root, item);
      // The parent holds its own reference after the append, so ours is dropped; the same goes for
      // the root once the server has it.
      g_object_unref(item);
    }
    dbusmenu_server_set_root(menu_server_, root);
    g_object_unref(root);
  }

  static void on_item_activated(DbusmenuMenuitem*, guint, gpointer data) {
    auto* e = static_cast<Entry*>(data);
    if (e->tray->config_.on_menu) e->tray->config_.on_menu(e->id);
  }

  static void on_watcher_appeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer data) {
    auto* self = static_cast<SniTray*>(data);
    // Sent without waiting, so the main loop is not held up; with no callback given, the reply is
    // not looked at. Only the bus name is passed, and the host then looks for the item at the
    // standard path in kItemPath.
    g_dbus_connection_call(bus, kWatcherName, kWatcherPath, kWatcherName,
                           "RegisterStatusNotifierItem",
                           g_variant_new("(s)", self->bus_name_.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr, nullptr);
  }

  GVariant* icon_pixmaps() const {
    // The protocol wants ARGB32 in network byte order: A, R, G, B per pixel.
    std::string argb;
    const auto& rgba = config_.icon_rgba;
    argb.resize(rgba.size());
    // Moves alpha to the front: R, G, B, A of 10, 20, 30, 255 becomes 255, 10, 20, 30. The bound i
    // + 3 keeps an incomplete last pixel from being read past the end.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
      argb[i] = static_cast<char>(rgba[i + 3]);
      argb[i + 1] = static_cast<char>(rgba[i]);
      argb[i + 2] = static_cast<char>(rgba[i + 1]);
      argb[i + 3] = static_cast<char>(rgba[i + 2]);
    }
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
    if (!argb.empty()) {
      // The bytes are copied into the variant, so the local string may go away. The size is
      // announced as 32 by 32, so a non-empty icon_rgba must hold 32 * 32 * 4 = 4096 bytes.
      GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
      g_variant_builder_add(&b, "(ii@ay)", 32, 32, bytes);
    }
    return g_variant_builder_end(&b);
  }

  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* name, GError** error, gpointer data) {
    auto* self = static_cast<SniTray*>(data);
    const std::string_view p = name;
    const TrayConfig& c = self->config_;
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string(c.id.c_str());
    if (p == "Title") return g_variant_new_string(c.title.c_str());
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconName" || p == "OverlayIconName" || p == "AttentionIconName") {
      return g_variant_new_string("");
    }
    if (p == "IconPixmap") return self->icon_pixmaps();
    // The four fields are icon name, icon pixmaps, title and description; the configured text goes
    // in as the title.
    if (p == "ToolTip") {
      GVariant* none = g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
      return g_variant_new("(s@a(iiay)ss)", "", none, c.tooltip.c_str(), "");
    }
    // FALSE tells the host that the item is more than a menu, so a primary click is sent as
    // Activate.
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (p == "Menu") return g_variant_new_object_path(kMenuPath);
    // GDBus needs the error set whenever null is returned, and sends it to the caller.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
  }

  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                        gpointer data) {
    auto* self = static_cast<SniTray*>(data);
    const std::string_view m = method;
    // None of the methods has an out argument, so one empty reply fits them all. It goes out
    // before the callback, so the host does not wait for it, and it uses up the invocation, which
    // must not be touched afterwards.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Only the primary click toggles; the secondary click, scrolling and the
    // menu request do not (the host shows the menu from the Menu property).
    if (m == "Activate" && self->config_.on_activate) self->config_.on_activate();
  }

  TrayConfig config_;
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  DbusmenuServer* menu_server_ = nullptr;
  // Held by pointer so that each Entry keeps its address, which the signal handlers were given,
  // even if the vector reallocates.
  std::vector<std::unique_ptr<Entry>> entries_;
  std::vector<std::pair<gpointer, gulong>> item_signals_;
  std::string bus_name_;
  guint object_id_ = 0;
  guint name_id_ = 0;
  guint watch_id_ = 0;
};

// Stands for a tray that could not be shown, so callers hold a valid Tray and need no null check.
class AbsentTray final : public Tray {};

}  // namespace

std::unique_ptr<Tray> create_tray(TrayConfig config) {
  if (!internal::session_bus_configured()) {
    std::cerr << "quillark: no session bus; running without a tray icon\n";
    return std::make_unique<AbsentTray>();
  }
  auto tray = std::make_unique<SniTray>(std::move(config));
  // On failure the partly started SniTray is destroyed on return, which gives back whatever it had
  // registered; the program goes on without an icon.
  if (auto started = tray->start(); !started.ok()) {
    std::cerr << "quillark: the tray icon is not available: " << started.error() << "\n";
    return std::make_unique<AbsentTray>();
  }
  return tray;
}

}  // namespace platform
