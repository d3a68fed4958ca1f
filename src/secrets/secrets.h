// Provider API keys in the user's key store (service "quillARK", account
// "{provider}-api-key"); the only code that touches those items. Nothing is
// cached: every call asks the store again. Any thread; each call blocks on
// the store. A key never appears in an error text or a log line.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/key_store.h"

namespace secrets {

inline constexpr std::string_view kService = "quillARK";

// An environment variable that carries a provider's key. Child processes do
// not inherit any of them.
struct KeyVariable {
  std::string_view name;     // "OPENAI_API_KEY"
  std::string_view account;  // the provider's key account, "openai"
  bool read = false;         // a key there stands in when none is stored
};

// One per keyed provider of the catalogue in contract/records.json, in its
// order (generated at build time).
std::span<const KeyVariable> key_variables();

// Where start-up looks for the environment file that may set those
// variables: `.env` in `start` (made absolute) and in each folder above it,
// nearest first. Empty when `start` cannot be made absolute. Reads nothing.
std::vector<std::filesystem::path> env_file_candidates(const std::filesystem::path& start);

// Names one item; building it neither reads nor creates it.
struct Entry {
  std::string service;
  std::string account;  // provider trimmed and Unicode lower-cased, + "-api-key"
};

// The entry of `provider`. Error: "Failed to open keychain entry: {}" when the
// store cannot name such an item (a NUL character in the name).
core::Result<Entry> entry(std::string_view provider);

// The stored key, untrimmed, when it is valid UTF-8 and not blank. Otherwise,
// for a provider equal ignoring ASCII case (as passed, not trimmed) to the
// account of a key variable that is read (OpenAI's), that variable when it is
// set, valid UTF-8 and not blank.
// Every store failure reads as no key.
std::optional<std::string> get_api_key(std::string_view provider);

// Removes the stored key; success also when none was stored. Errors: those
// of entry(), "Failed to delete API key: {}" with the store's text.
core::Status delete_api_key(std::string_view provider);

// Stores `key` trimmed of white space, creating or replacing the item; a
// blank key deletes the stored one instead (as delete_api_key). Errors:
// those of entry() and delete_api_key(), "Failed to store API key: {}".
core::Status set_api_key(std::string_view provider, std::string_view key);

// The same operations on a given store (tests use an in-memory one).
std::optional<std::string> get_api_key(platform::KeyStore& store, std::string_view provider);
core::Status delete_api_key(platform::KeyStore& store, std::string_view provider);
core::Status set_api_key(platform::KeyStore& store, std::string_view provider,
                         std::string_view key);

}  // namespace secrets
