/*
 * Gives one test its own HOME and provides the file helpers that fill it. The constructor saves
 * the old environment, makes a new directory and points HOME at it; the destructor puts the
 * environment back before deleting the tree. The environment belongs to the whole process, so
 * lifetimes must nest.
 */
#include "support/temp_home.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {
namespace {
std::optional<std::string> get(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}
void restore(const char* name, const std::optional<std::string>& v) {
  // A variable that was unset before is unset again, not left as an empty string.
  if (v) {
    setenv(name, v->c_str(), 1);
  } else {
    unsetenv(name);
  }
}
}  // namespace

TempHome::TempHome() : old_home_(get("HOME")), old_xdg_(get("XDG_DATA_HOME")) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "quill-home-XXXXXX").string();
  // mkdtemp replaces the X's inside tmpl itself, so tmpl holds the real directory name afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  setenv("HOME", path_.c_str(), 1);
  unsetenv("XDG_DATA_HOME");
}

TempHome::~TempHome() {
  restore("HOME", old_home_);
  restore("XDG_DATA_HOME", old_xdg_);
  std::error_code ec;
  // Restores the owner's rights on the top directory in case a test removed them; the error_code
  // overloads keep the destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempHome::app_folder() const { return path_ / ".local/share/quillARK"; }

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

void write_everything_config(const std::filesystem::path& cwd) {
  const std::string command =
      std::string(QUILL_SOURCE_DIR) + "/tests/peers/node_modules/.bin/mcp-server-everything";
  write_file(cwd / "mcp-servers" / "config.json",
             R"({"mcpServers": {"everything": {"command": ")" + command + R"(", "args": []}}})");
}

}  // namespace testing_support
