// One instance per user, display and data folder: a well-known name on the
// session bus. The first start owns it and serves Show; a later start finds
// it taken, asks the owner to show its window and ends.
#include <gio/gio.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/desktop.h"
#include "platform/linux/gui/session_bus.h"

namespace platform {
namespace {

constexpr const char* kPath = "/com/quillark/launcher/Instance";
constexpr const char* kInterface = "com.quillark.launcher.Instance";
constexpr const char* kXml = R"xml(<node>
  <interface name="com.quillark.launcher.Instance"><method name="Show"/></interface>
</node>)xml";
// RequestName's flag and replies (the bus daemon's numbers).
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;
// How long a later start keeps trying while an owner is on its way out.
constexpr auto kHandOverWindow = std::chrono::milliseconds(1500);

// The display without its screen number (":0.0" and ":0" are one display).
std::string display_name() {
  const char* d = std::getenv("DISPLAY");
  if (d == nullptr || *d == '\0') d = std::getenv("WAYLAND_DISPLAY");
  std::string name = d != nullptr ? d : "";
  const std::size_t colon = name.rfind(':');
  const std::size_t dot = name.rfind('.');
  if (colon != std::string::npos && dot != std::string::npos && dot > colon) name.resize(dot);
  return name;
}

// Bus names allow only [A-Za-z0-9_] per element: the key goes in as a hash.
std::string bus_name(std::string_view profile) {
  const std::string key = display_name() + "\n" + std::string(profile);
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : key) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return std::string("com.quillark.launcher.instance_") + hex;
}

std::string take_message(GError*& error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

class DbusInstance final : public InstanceClaim {
 public:
  DbusInstance(GDBusConnection* bus, std::function<void()> on_show)
      : bus_(bus), on_show_(std::move(on_show)) {}

  ~DbusInstance() override {
    if (object_id_ != 0) g_dbus_connection_unregister_object(bus_, object_id_);
    if (node_ != nullptr) g_dbus_node_info_unref(node_);
    g_object_unref(bus_);
  }

  core::Status serve() {
    GError* error = nullptr;
    node_ = g_dbus_node_info_new_for_xml(kXml, &error);
    if (node_ == nullptr) return core::err(take_message(error));
    static const GDBusInterfaceVTable vtable = {&on_method, nullptr, nullptr, {}};
    object_id_ = g_dbus_connection_register_object(bus_, kPath, node_->interfaces[0], &vtable, this,
                                                   nullptr, &error);
    if (object_id_ == 0) return core::err(take_message(error));
    return {};
  }

 private:
  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<DbusInstance*>(data);
    // Answered first: the later start is done once it knows we heard it.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (self->on_show_) self->on_show_();
  }

  GDBusConnection* bus_;
  std::function<void()> on_show_;
  GDBusNodeInfo* node_ = nullptr;
  guint object_id_ = 0;
};

}  // namespace

core::Result<Instance> claim_instance(std::string_view profile, std::function<void()> on_show) {
  if (!internal::session_bus_configured()) return Instance{};
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  // No bus to meet others on: this start runs on its own, as without one.
  if (bus == nullptr) {
    g_clear_error(&error);
    return Instance{};
  }
  auto claim = std::make_unique<DbusInstance>(bus, std::move(on_show));
  // Served before the name is ours, so no Show can arrive unanswered.
  if (auto served = claim->serve(); !served.ok()) return std::move(served).take_error();

  const std::string name = bus_name(profile);
  const auto deadline = std::chrono::steady_clock::now() + kHandOverWindow;
  std::string last_error;
  do {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (reply == nullptr) return core::err(take_message(error));
    guint32 code = 0;
    g_variant_get(reply, "(u)", &code);
    g_variant_unref(reply);
    if (code == kPrimaryOwner || code == kAlreadyOwner) {
      return Instance{std::move(claim), false};
    }
    GVariant* shown =
        g_dbus_connection_call_sync(bus, name.c_str(), kPath, kInterface, "Show", nullptr, nullptr,
                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, &error);
    if (shown != nullptr) {
      g_variant_unref(shown);
      return Instance{nullptr, true};
    }
    // The owner may be ending right now: its name comes free in a moment.
    last_error = take_message(error);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return core::err("another quillARK runs here but did not answer: " + last_error);
}

}  // namespace platform
