// The page's files, embedded in the binary at build time, and how they are
// served. Any thread; the table is immutable.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace shell {

struct AssetFile {
  std::string_view path;  // "/index.html", "/assets/index-…js"
  const unsigned char* data;
  std::size_t size;
};

// The table the build generated from the page's output folder; defined in
// the generated source linked into the binary.
std::span<const AssetFile> embedded_assets();

// The MIME type served for `path`, from its extension; unknown ones are
// "application/octet-stream".
std::string_view mime_type_for(std::string_view path);

// The file at `path` ("/" is "/index.html"), or nullopt.
std::optional<AssetFile> find_asset(std::span<const AssetFile> table, std::string_view path);

}  // namespace shell
