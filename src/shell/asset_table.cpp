/*
 * Finds an embedded page file by exact path and picks the content type it is served with from its
 * extension; neither function keeps any state between calls.
 */
#include "shell/asset_table.h"

#include <array>
#include <utility>

namespace shell {

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
  }};
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory name, not to an extension: in
  // "/v1.2/readme" the dot is at 3 and the slash at 5, so the type is unknown.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  const std::string_view ext = path.substr(dot);
  // The match is case-sensitive and includes the dot, so ".PNG" falls through to
  // application/octet-stream.
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  if (ext == ".txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

std::optional<AssetFile> find_asset(std::span<const AssetFile> table, std::string_view path) {
  // An empty path gets the start page too.
  if (path.empty() || path == "/") path = "/index.html";
  for (const AssetFile& f : table) {
    if (f.path == path) return f;
  }
  return std::nullopt;
}

}  // namespace shell
