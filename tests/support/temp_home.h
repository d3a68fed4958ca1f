// A temporary HOME for one test: created empty, set as $HOME (with
// XDG_DATA_HOME unset), removed afterwards with the old environment restored.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace testing_support {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // HOME/.local/share/quillARK
  std::filesystem::path app_folder() const;

 private:
  std::filesystem::path path_;
  std::optional<std::string> old_home_;
  std::optional<std::string> old_xdg_;
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& text);
// `cwd`/mcp-servers/config.json naming tests/peers' server-everything as "everything".
void write_everything_config(const std::filesystem::path& cwd);

}  // namespace testing_support
