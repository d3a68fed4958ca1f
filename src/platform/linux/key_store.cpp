/*
 * Keeps passwords in the desktop's Secret Service through libsecret's blocking calls. Reading,
 * writing and removing share one path: check that a session bus is there, check that descriptors
 * can still be opened, build the attribute table, then make the call. The two checks must precede
 * the first libsecret call, because they keep GLib from starting a bus or ending the process. The
 * store object holds no state of its own; GLib's objects are owned by unique_ptr wrappers and its
 * errors become core errors.
 */
#include "platform/key_store.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/sys_error.h"

namespace platform {
namespace {

// Items are found by their two attributes alone, whoever stored them.
const SecretSchema* schema() {
  static const SecretSchema s = {"com.quillark.launcher.Password",
                                 SECRET_SCHEMA_DONT_MATCH_NAME,
                                 {
                                     {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                 },
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

// unique_ptr does not call its deleter on null, so these need no null check of their own.
struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct TableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using TablePtr = std::unique_ptr<GHashTable, TableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// Takes ownership of `raw` and frees it on return; the message is handed on before that. Null is
// accepted and gives the general text.
core::Error error_text(GError* raw) {
  ErrorPtr e(raw);
  if (!e || e->message == nullptr) return core::err("unknown Secret Service error");
  return core::err(e->message);
}

// Without a session bus address GDBus would try to launch a bus of its own
// (and leave it running); a session without one simply has no store.
core::Status session_bus_known() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return {};
  // With no address set, the bus is still found at its usual socket, "bus" in the runtime folder:
  // for /run/user/1000 that is /run/user/1000/bus. A plain file of that name does not count.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime != nullptr && *runtime != '\0') {
    struct stat st {};
    const std::string socket = std::string(runtime) + "/bus";
    if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return {};
  }
  return core::err("no session bus: DBUS_SESSION_BUS_ADDRESS is not set");
}

// GLib ends the process when it cannot make the descriptors of a call's
// wake-up; with none to spare the call is refused instead.
core::Status descriptors_to_spare() {
  // Opening a pipe is the test: it needs two free descriptors, and both are given back at once.
  // This shows the state at this moment and reserves nothing for the call that follows.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return core::err(core::system_error_text(errno));
  ::close(fds[0]);
  ::close(fds[1]);
  return {};
}

// NUL is refused because g_strndup below would stop at it, and "a\0b" would then name the same
// item as "a".
core::Result<TablePtr> attributes(std::string_view service, std::string_view account) {
  if (service.find('\0') != std::string_view::npos ||
      account.find('\0') != std::string_view::npos) {
    return core::err("an item name contains a NUL character");
  }
  // The table frees its keys and values with g_free, so both must be heap copies, the constant
  // names included. g_strndup also adds the ending NUL that a string_view need not have.
  TablePtr t(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(t.get(), g_strdup("service"), g_strndup(service.data(), service.size()));
  g_hash_table_insert(t.get(), g_strdup("account"), g_strndup(account.data(), account.size()));
  return t;
}

class SecretServiceStore final : public KeyStore {
 public:
  core::Result<std::optional<std::string>> read(std::string_view service,
                                                std::string_view account) override {
    QK_RETURN_IF_ERROR(session_bus_known());
    QK_RETURN_IF_ERROR(descriptors_to_spare());
    QK_ASSIGN_OR_RETURN(auto attrs, attributes(service, account));
    GError* error = nullptr;
    ValuePtr value(secret_password_lookupv_binary_sync(schema(), attrs.get(), nullptr, &error));
    // A null value comes back both for a failure and for no match, so the error is looked at
    // first; after that, null means there is no such item and the result is an empty optional, not
    // an error.
    if (error != nullptr) return error_text(error);
    if (!value) return std::optional<std::string>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // Built from the length, so a password holding NUL bytes comes back whole.
    return std::optional<std::string>(std::string(bytes, length));
  }

  core::Status write(std::string_view service, std::string_view account,
                     std::string_view password) override {
    QK_RETURN_IF_ERROR(session_bus_known());
    QK_RETURN_IF_ERROR(descriptors_to_spare());
    QK_ASSIGN_OR_RETURN(auto attrs, attributes(service, account));
    // The size is passed explicitly because a negative length would make libsecret look for an
    // ending NUL, which `password` may lack. An empty password is stored as a value of length 0.
    ValuePtr value(
        secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain"));
    const std::string label = std::string(service) + " " + std::string(account);
    GError* error = nullptr;
    // An item in the default collection with the same attributes is updated, not doubled. The
    // label is what a keyring viewer shows; lookups here do not use it.
    if (!secret_password_storev_binary_sync(schema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                            label.c_str(), value.get(), nullptr, &error)) {
      return error_text(error);
    }
    return {};
  }

  core::Status remove(std::string_view service, std::string_view account) override {
    QK_RETURN_IF_ERROR(session_bus_known());
    QK_RETURN_IF_ERROR(descriptors_to_spare());
    QK_ASSIGN_OR_RETURN(auto attrs, attributes(service, account));
    GError* error = nullptr;
    // FALSE without an error means nothing matched, which is success here.
    secret_password_clearv_sync(schema(), attrs.get(), nullptr, &error);
    // `error` decides alone; the call's return value cannot tell a failure from no match.
    if (error != nullptr) return error_text(error);
    return {};
  }
};

}  // namespace

KeyStore& system_key_store() {
  // Made on the first call and shared by later ones; callers get a reference and must not delete
  // it.
  static SecretServiceStore store;
  return store;
}

}  // namespace platform
