/*
 * Looks up, stores and removes provider API keys in a KeyStore, with environment variables as the
 * fallback for reading, and lists the .env paths that may apply to a folder. entry turns a
 * provider name into the service and account that reading, writing and removal share, so they
 * address the same item. The overloads without a store argument use the system's.
 */
#include "secrets/secrets.h"

#include <cstdlib>
#include <system_error>

#include "core/text.h"

namespace secrets {
namespace {

// Blank or malformed text counts as no key, so a lookup goes on to the next source.
bool usable(std::string_view key) { return core::is_valid_utf8(key) && !core::is_blank(key); }

}  // namespace

std::vector<std::filesystem::path> env_file_candidates(const std::filesystem::path& start) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::absolute(start, ec);
  if (ec || !dir.is_absolute()) return out;
  for (;;) {
    out.push_back(dir / ".env");
    // The root is its own parent, which ends the walk: /a/b yields /a/b/.env, /a/.env and /.env,
    // nearest first.
    if (!dir.has_parent_path() || dir.parent_path() == dir) return out;
    dir = dir.parent_path();
  }
}

core::Result<Entry> entry(std::string_view provider) {
  // The store's item names are C strings: a NUL would silently name another item.
  if (provider.find('\0') != std::string_view::npos) {
    return core::err("Failed to open keychain entry: the name contains a NUL character");
  }
  // Trimming and lowercasing make " Foo " and "foo" share the account foo-api-key.
  return Entry{std::string(kService), core::to_lower(core::trim(provider)) + "-api-key"};
}

std::optional<std::string> get_api_key(platform::KeyStore& store, std::string_view provider) {
  if (auto e = entry(provider); e.ok()) {
    auto stored = store.read(e->service, e->account);
    // A store error and an absent key are treated alike: both fall through to the environment.
    if (stored.ok() && stored.value() && usable(*stored.value())) return *stored.value();
  }
  for (const KeyVariable& v : key_variables()) {
    if (!v.read || !core::ascii_iequals(provider, v.account)) continue;
    const std::string name(v.name);
    if (const char* env = std::getenv(name.c_str()); env != nullptr && usable(env)) {
      return std::string(env);
    }
  }
  return std::nullopt;
}

core::Status delete_api_key(platform::KeyStore& store, std::string_view provider) {
  QK_ASSIGN_OR_RETURN(auto e, entry(provider));
  if (auto r = store.remove(e.service, e.account); !r.ok()) {
    return core::err("Failed to delete API key: " + r.error());
  }
  return {};
}

core::Status set_api_key(platform::KeyStore& store, std::string_view provider,
                         std::string_view key) {
  const std::string trimmed = core::trim(key);
  // An empty or blank key means removal, so neither is ever stored.
  if (trimmed.empty()) return delete_api_key(store, provider);
  QK_ASSIGN_OR_RETURN(auto e, entry(provider));
  if (auto r = store.write(e.service, e.account, trimmed); !r.ok()) {
    return core::err("Failed to store API key: " + r.error());
  }
  return {};
}

std::optional<std::string> get_api_key(std::string_view provider) {
  return get_api_key(platform::system_key_store(), provider);
}

core::Status delete_api_key(std::string_view provider) {
  return delete_api_key(platform::system_key_store(), provider);
}

core::Status set_api_key(std::string_view provider, std::string_view key) {
  return set_api_key(platform::system_key_store(), provider, key);
}

}  // namespace secrets
