// The user's store of secret passwords, one item per (service, account)
// pair. Blocking: each call waits for the store's answer on the calling
// thread; any thread may call. The Linux half speaks to the Secret Service
// over the session bus (libsecret); there is no plain-text fallback.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace platform {

class KeyStore {
 public:
  virtual ~KeyStore() = default;

  // The item's password as stored (bytes), or nullopt when there is no such
  // item. Error: the store's own text (unreachable, refused, locked...).
  virtual core::Result<std::optional<std::string>> read(std::string_view service,
                                                        std::string_view account) = 0;
  // Creates the item in the default collection, or replaces its password.
  // Error: the store's own text.
  virtual core::Status write(std::string_view service, std::string_view account,
                             std::string_view password) = 0;
  // Removes the item. Success also when there was none. Error: the store's text.
  virtual core::Status remove(std::string_view service, std::string_view account) = 0;
};

// The desktop session's store. Lives for the whole process.
KeyStore& system_key_store();

}  // namespace platform
