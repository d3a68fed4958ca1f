/*
 * Reads /proc afresh on each call and turns every process it can read into a ProcInfo; the two
 * searches only filter that list, by parent or by command line.
 */
#include "support/proc_scan.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testing_support {

std::vector<ProcInfo> all_processes() {
  std::vector<ProcInfo> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    // A process may end between the listing and this read; it is then left out.
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid …; comm may hold blanks and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    // Starting after the last ')' keeps odd names out of the fields: "42 (a) b) S 1" leaves " S
    // 1", so state S and parent 1.
    std::istringstream rest(line.substr(close + 1));
    ProcInfo p;
    p.pid = std::stoi(name);
    rest >> p.state >> p.ppid;
    std::ifstream cmd(e.path() / "cmdline", std::ios::binary);
    std::string args((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
    for (char& c : args) {
      if (c == '\0') c = ' ';
    }
    p.cmdline = args;
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<ProcInfo> children_of(pid_t parent) {
  std::vector<ProcInfo> out;
  for (auto& p : all_processes()) {
    if (p.ppid == parent) out.push_back(std::move(p));
  }
  return out;
}

// A zombie's cmdline is empty, so only `children_of` can find it.
std::vector<ProcInfo> processes_with(const std::string& marker) {
  std::vector<ProcInfo> out;
  for (auto& p : all_processes()) {
    if (p.cmdline.find(marker) != std::string::npos) out.push_back(std::move(p));
  }
  return out;
}

}  // namespace testing_support
