// The path gate on a real tree: a home folder and an allowed folder full of
// links (out of the tree, back in, up, in loops, under Unicode-equivalent
// names) beside an outside folder. Whatever a path argument says, when the
// gate lets a file tool have it, the place the system opens for it (links
// followed) lies inside an allowed root, and a writing tool's place is none
// of the own files.
//
// Input: one byte choosing the tool, then the argument text; for move_file a
// line break parts the source from the destination.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/text.h"
#include "security/security.h"

namespace {

namespace fs = std::filesystem;

struct World {
  fs::path tree;
  settings::SecuritySettings security;
  std::vector<fs::path> roots;     // with links resolved
  std::vector<fs::path> own;       // the own files as the gate is given them
  std::vector<fs::path> own_real;  // and with links resolved
};

World* world = nullptr;

void remove_tree() {
  std::error_code ec;
  if (world != nullptr) fs::remove_all(world->tree, ec);
}

void write(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::FILE* f = std::fopen(p.c_str(), "w");
  if (f == nullptr) std::abort();
  std::fputs("x", f);
  std::fclose(f);
}

void link(const fs::path& target, const fs::path& at) {
  fs::create_directories(at.parent_path());
  fs::create_symlink(target, at);
}

fs::path real(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(p, ec);
  return ec ? fs::path() : r;
}

bool inside(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

void make_world() {
  std::string t = (fs::temp_directory_path() / "quill-gate-fuzz-XXXXXX").string();
  if (::mkdtemp(t.data()) == nullptr) std::abort();
  world = new World{fs::path(t), {}, {}, {}, {}};
  std::atexit(remove_tree);
  const fs::path& w = world->tree;
  const fs::path home = w / "home", out = w / "out", allowed = w / "allowed";
  const fs::path app = home / ".local/share/quillARK";
  write(home / "docs/a.txt");
  write(out / "secret.txt");
  write(app / "settings.json");
  write(allowed / "b.txt");
  fs::create_directories(home / "docs/sub");
  fs::create_directories(home / "r\u00e9sum\u00e9");
  link("../out", home / "out-link");
  link(out, home / "abs-out");
  link("docs", home / "docs-link");
  link("..", home / "up");
  link("../../..", home / "docs/sub/top");
  link("loop2", home / "loop1");
  link("loop1", home / "loop2");
  link("../out", home / "caf\u00e9");
  link("../../out", home / "docs/nai\u0308ve");
  link("../home", allowed / "home-again");
  link("../out", allowed / "out-link");
  link(app / "settings.json", home / "settings-link");
  link(".local/share/quillARK", home / "app-link");
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  fs::current_path(home);
  world->security.allowed_paths = {allowed.string()};
  world->roots = {real(home), real(app), real(allowed)};
  world->own = {app / "settings.json"};
  world->own_real = {real(app / "settings.json")};
}

// The places the system opens for an argument the gate let through: "~"
// expanded our way and the filesystem server's way (home + rest), links
// followed; empty for one the system could not open (a loop, say).
std::vector<fs::path> places_of(const std::string& text) {
  std::vector<fs::path> out;
  const fs::path ours = security::expand_tilde(text);
  if (!ours.is_absolute()) {
    out.push_back(real(fs::current_path() / text));  // a plain word, in the servers' folder
    return out;
  }
  out.push_back(real(ours));
  if (text.starts_with('~')) out.push_back(real(std::getenv("HOME") + text.substr(1)));
  return out;
}

void check(std::string_view tool, const std::string& text) {
  for (const fs::path& place : places_of(text)) {
    if (place.empty()) continue;
    bool ok = false;
    for (const auto& root : world->roots) ok = ok || inside(place, root);
    if (!ok) std::abort();
    if (!security::is_writing_tool(tool)) continue;
    for (const auto& own : world->own_real) {
      if (inside(place, own) || (tool == "move_file" && inside(own, place))) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::string_view kTools[] = {"read_text_file",   "list_directory",
                                                "get_file_info",    "write_file",
                                                "create_directory", "move_file"};
  if (world == nullptr) make_world();
  if (size == 0) return 0;
  const std::string_view tool = kTools[data[0] % std::size(kTools)];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  // Arguments arrive as parsed JSON, whose texts are always UTF-8.
  if (!core::is_valid_utf8(text)) return 0;
  std::vector<std::string> paths;
  core::Json args = core::Json::object();
  if (tool == "move_file") {
    const std::size_t cut = text.find('\n');
    paths = {text.substr(0, cut), cut == std::string::npos ? "" : text.substr(cut + 1)};
    args["source"] = paths[0];
    args["destination"] = paths[1];
  } else {
    paths = {text};
    args["path"] = text;
  }
  const auto refused =
      security::refused_path(tool, args, world->security, world->own, fs::current_path());
  if (refused.has_value()) return 0;
  for (const auto& p : paths) check(tool, p);
  return 0;
}
