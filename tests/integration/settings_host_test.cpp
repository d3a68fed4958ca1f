// Settings through the real binary: the file's reading rules, the written
// form, and the save_settings argument rules.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/declared_records.h"
#include "support/host_process.h"
#include "support/temp_home.h"

namespace {

using testing_support::HostProcess;
using testing_support::OJson;
using testing_support::patched;
using testing_support::read_file;
using testing_support::TempHome;
using testing_support::write_file;

// The compact default record, as contract/records.json declares it.
std::string defaults() { return testing_support::declared_defaults("AppSettings").dump(); }

// Comparing dumped text instead of values puts field order and number form under test too, so 2
// and 2.0 would differ.
TEST(SettingsHost, NoFileGivesTheDefaultsInFieldOrder) {
  TempHome home;
  HostProcess host(home.path());
  auto a = host.call("get_settings");
  EXPECT_EQ(a["ok"], true);
  EXPECT_EQ(a["result"].dump(), defaults());
  // The read itself creates the application folder but not the file. A later test in this suite
  // uses get_settings for that very effect.
  EXPECT_TRUE(std::filesystem::is_directory(home.app_folder()));
  EXPECT_FALSE(std::filesystem::exists(home.app_folder() / "settings.json"));
}

struct FileCase {
  const char* name;
  // Held as std::string because some cases carry a NUL byte. A char pointer would end at that
  // byte, and the text after it would never reach the file.
  std::string file;
  std::string want;  // compact result of get_settings; "" = the defaults
};

TEST(SettingsHost, FileReadingRules) {
  // The braces are left off so that a case can append more keys after a comma and close the object
  // itself.
  const std::string three = R"("provider":"ollama","model":"llama3","ollamaBaseUrl":"http://h:1")";
  const OJson three_record =
      patched(testing_support::declared_defaults("AppSettings"), "{" + three + "}");
  const std::string three_result = three_record.dump();
  // Builds the expected text from the record with the three keys already set, so a case names just
  // what it changes. The repeated override case leaves allowedPaths out of its patch and counts on
  // nested keys that a patch does not name being kept.
  const auto three_with = [&](std::string_view patch) {
    return patched(three_record, patch).dump();
  };
  // A well-formed block whose "auto" differs from the default "ask". In the last case it comes
  // before a bad step count, so a reader that kept the good part would give itself away.
  const std::string sec =
      R"("security":{"globalDefault":"auto","toolOverrides":{},"allowedPaths":[]})";
  // One bad part drops the whole file to the defaults; good keys beside it are not kept. Step
  // counts run up to 4294967295, the largest u32: one more, a minus sign, a fraction, text or null
  // is refused. A known key given twice is refused, while unknown keys are skipped even when
  // repeated, and a name repeated inside toolOverrides takes its last value. A record may also be
  // a list read by position: three values are enough, two are not. A word such as "maybe" for
  // globalDefault passes through unchanged.
  const FileCase cases[] = {
      {"only the three required keys", "{" + three + "}", three_result},
      {"trailing line breaks", "{" + three + "}\n\n", three_result},
      {"empty object", "{}", ""},
      {"fraction steps", "{" + three + R"(,"maxStepsPerSession":8.5})", ""},
      {"negative steps", "{" + three + R"(,"maxStepsPerSession":-1})", ""},
      {"steps too big", "{" + three + R"(,"maxStepsPerSession":4294967296})", ""},
      {"steps at max", "{" + three + R"(,"maxStepsPerSession":4294967295})",
       three_with(R"({"maxStepsPerSession":4294967295})")},
      {"provider a number", R"({"provider":1,"model":"m","ollamaBaseUrl":"u"})", ""},
      {"integer cost reads as a float", "{" + three + R"(,"maxCostUsdPerSession":2})",
       three_with(R"({"maxCostUsdPerSession":2.0})")},
      {"extra key skipped", "{" + three + R"(,"theme":{"x":[1,null]}})", three_result},
      {"known key twice", "{" + three + R"(,"model":"again"})", ""},
      {"unknown key twice is fine", "{" + three + R"(,"x":1,"x":2})", three_result},
      {"text after the value", "{" + three + "} x", ""},
      {"NUL and garbage after the value", "{" + three + "}" + '\0' + R"({"provider":"x"})", ""},
      {"NUL after the value", "{" + three + "}\n" + '\0', ""},
      {"list of three", R"(["ollama","llama3","http://h:1"])", three_result},
      {"list of seven",
       R"(["ollama","llama3","http://h:1",)" + std::string(R"(["ask",{},[]],8,0.5,1])"), ""},
      {"list of two", R"(["ollama","llama3"])", ""},
      {"security lacks allowedPaths",
       "{" + three + R"(,"security":{"globalDefault":"ask","toolOverrides":{}}})", ""},
      {"security overrides null",
       "{" + three +
           R"(,"security":{"globalDefault":"ask","toolOverrides":null,"allowedPaths":[]}})",
       ""},
      {"security as a list", "{" + three + R"(,"security":["deny",{"a":"auto"},["/x"]]})",
       three_with(
           R"({"security":{"globalDefault":"deny","toolOverrides":{"a":"auto"},"allowedPaths":["/x"]}})")},
      {"override named twice keeps the later word",
       "{" + three +
           R"(,"security":{"globalDefault":"maybe","toolOverrides":{"a":"auto","a":"deny"},"allowedPaths":[]}})",
       three_with(R"({"security":{"globalDefault":"maybe","toolOverrides":{"a":"deny"}}})")},
      {"null for a defaulted key", "{" + three + R"(,"maxStepsPerSession":null})", ""},
      {"not UTF-8", "{\"provider\":\"\xFF\",\"model\":\"m\",\"ollamaBaseUrl\":\"u\"}", ""},
      {"security valid but steps invalid",
       "{" + three + "," + sec + R"(,"maxStepsPerSession":"8"})", ""},
  };
  TempHome home;
  // One process serves the whole table, so get_settings has to read the file afresh on each call.
  // Bad files follow good ones here, which also shows that the fallback is the defaults and not
  // the last record that read well.
  HostProcess host(home.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(home.app_folder() / "settings.json", c.file);
    auto a = host.call("get_settings");
    EXPECT_EQ(a["ok"], true);
    EXPECT_EQ(a["result"].dump(), c.want.empty() ? defaults() : c.want);
    EXPECT_EQ(read_file(home.app_folder() / "settings.json"), c.file) << "reading must not write";
  }
}

TEST(SettingsHost, SaveThenGetAndTheWrittenForm) {
  TempHome home;
  HostProcess host(home.path());
  // The unknown key "extra" does not fail the save, and it is missing from the file expected
  // below. Fields left out of the arguments are written with their default values.
  auto saved = host.call("save_settings", OJson::parse(R"({"settings":{"provider":"ollama",
      "model":"qwen","ollamaBaseUrl":"http://x:1","maxStepsPerSession":3,"extra":true}})"));
  ASSERT_EQ(saved["ok"], true) << saved.dump();
  EXPECT_TRUE(saved["result"].is_null());
  // Pretty, two blanks per level, in field order, no final line break.
  EXPECT_EQ(read_file(home.app_folder() / "settings.json"),
            patched(testing_support::declared_defaults("AppSettings"),
                    R"({"provider":"ollama","model":"qwen","ollamaBaseUrl":"http://x:1",)"
                    R"("maxStepsPerSession":3})")
                .dump(2));
  auto got = host.call("get_settings");
  EXPECT_EQ(got["result"]["model"], "qwen");
  EXPECT_EQ(got["result"]["maxStepsPerSession"], 3);
}

// A writer killed between writing its temporary file and renaming it
// leaves the file behind; the next save in that folder removes it, while a
// temporary file of a writer still running and foreign files stay.
TEST(SettingsHost, TheNextSaveRemovesTemporaryFilesOfEndedWriters) {
  TempHome home;
  HostProcess host(home.path());
  ASSERT_EQ(host.call("get_settings")["ok"], true);  // creates the folder
  // Yields a process id that has just ended. The child must be reaped before its id is used: until
  // waitpid returns, it would remain as a zombie, and a check for the process would still find it.
  const pid_t ended = [] {
    const pid_t child = ::fork();
    // _exit ends the child without running exit handlers or flushing output buffers copied from
    // the test process, which could otherwise print test output twice.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
  }();
  const auto folder = home.app_folder();
  // The name is a dot, the target file's name, the writer's process id, two more numbers and
  // ".tmp". The process id is the part that separates a leftover from a file still in use.
  const std::string of_ended = ".settings.json." + std::to_string(ended) + "-0-123456.tmp";
  // Belongs to a different target file, yet a settings save must remove it as well: the clean-up
  // covers the folder, not just the file being saved.
  const std::string of_other_file = ".quillark-prompt.md." + std::to_string(ended) + "-3-42.tmp";
  // Carries the id of this test process, which is alive but is not the host. The host must
  // therefore look at whether the writer runs, not whether the file is its own.
  const std::string of_running = ".settings.json." + std::to_string(::getpid()) + "-1-7.tmp";
  // Each name misses part of the pattern: no numbers at all, neither a leading dot nor numbers,
  // two numbers instead of three, and no leading dot.
  const char* foreign[] = {".settings.json.tmp", "notes.tmp", ".x.1-2.tmp",
                           "settings.json.1-2-3.tmp"};
  for (const auto& name : {of_ended, of_other_file, of_running}) write_file(folder / name, "{");
  for (const char* name : foreign) write_file(folder / name, "{");

  ASSERT_EQ(
      host.call(
          "save_settings",
          OJson::parse(R"({"settings":{"provider":"a","model":"b","ollamaBaseUrl":"c"}})"))["ok"],
      true);
  EXPECT_FALSE(std::filesystem::exists(folder / of_ended));
  EXPECT_FALSE(std::filesystem::exists(folder / of_other_file));
  EXPECT_TRUE(std::filesystem::exists(folder / of_running));
  for (const char* name : foreign) EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
}

TEST(SettingsHost, SaveWithoutSecurityDropsEarlierOverrides) {
  TempHome home;
  HostProcess host(home.path());
  // All three security values differ from the defaults, so anything carried over into the second
  // save would show.
  ASSERT_EQ(host.call("save_settings", OJson::parse(R"({"settings":{"provider":"a","model":"b",
      "ollamaBaseUrl":"c","security":{"globalDefault":"deny","toolOverrides":{"t":"auto"},
      "allowedPaths":["/p"]}}})"))["ok"],
            true);
  // A save replaces the whole record and does not merge with the file: security is absent here, so
  // it goes back to its default.
  ASSERT_EQ(
      host.call(
          "save_settings",
          OJson::parse(R"({"settings":{"provider":"a","model":"b","ollamaBaseUrl":"c"}})"))["ok"],
      true);
  auto got = host.call("get_settings");
  EXPECT_EQ(got["result"]["security"].dump(),
            R"({"globalDefault":"ask","toolOverrides":{},"allowedPaths":[]})");
}

// A file that does not read gives the defaults, but the next save does not
// lose it: its bytes are kept beside it, one log line names the file and the
// reader's error with its place, and the window's text says where the copy is.
TEST(SettingsHost, ADamagedFileIsKeptByTheNextSaveAndLoggedOnce) {
  const std::string mine =
      "{\n  \"provider\": \"ollama\",\n  \"model\": \"llama3\",\n  \"ollamaBaseUrl\": "
      "\"http://h:1\",\n  \"security\": {\"globalDefault\": \"deny\", \"toolOverrides\": "
      "{}, \"allowedPaths\": [\"/srv\"]}\n}";
  const struct Case {
    const char* name;
    std::string file;
    std::string error;
  } cases[] = {
      {"stray brace", mine + "}", "trailing characters at line 6 column 2"},
      {"repeated key", "{\n  \"model\": \"a\",\n" + mine.substr(2),
       "duplicate field `model` at line 4 column 3"},
      {"cut off", mine.substr(0, 37), "EOF while parsing at line 3 column 11"},
      {"not UTF-8", "{\n  \"provider\": \"oll\xFF\xFEma\"," + mine.substr(25),
       "invalid UTF-8 at line 2 column 19"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new home for each case, since the copies in the folder and the warnings in the log are
    // counted below.
    TempHome home;
    const auto file = home.app_folder() / "settings.json";
    write_file(file, c.file);
    HostProcess host(home.path());
    EXPECT_EQ(host.call("get_settings")["result"].dump(), defaults());
    // The second read meets the same damaged file again; the log check at the end expects a single
    // warning for both.
    EXPECT_EQ(host.call("get_settings")["result"].dump(), defaults());
    const OJson problem = host.call("get_settings_problem")["result"];
    // Stops at ".damaged-" because the rest of the copy's name is not known beforehand, so the
    // message is compared by its beginning.
    const std::string said = "settings.json could not be read (" + c.error +
                             "); the defaults are in use; your file is kept as " + file.string() +
                             ".damaged-";
    ASSERT_TRUE(problem.is_string()) << problem.dump();
    EXPECT_EQ(problem.get<std::string>().substr(0, said.size()), said);
    // Steps back from the end of the known beginning by the lengths of the file path and
    // ".damaged-", which is where the copy's path starts. Taking everything from there works
    // because the message ends with that path.
    const std::string kept = problem.get<std::string>().substr(said.size() - file.string().size() -
                                                               std::string(".damaged-").size());
    ASSERT_EQ(host.call("save_settings", OJson::parse(R"({"settings":{"provider":"a","model":"b",)"
                                                      R"("ollamaBaseUrl":"c"}})"))["ok"],
              true);
    // Checked after settings.json has been replaced, so the copy is now what holds the user's
    // bytes, including those that are not UTF-8.
    EXPECT_EQ(read_file(kept), c.file);
    EXPECT_EQ(host.call("get_settings")["result"]["provider"], "a");
    EXPECT_TRUE(host.call("get_settings_problem")["result"].is_null());
    // This second save replaces a file that reads well, so it must not make another copy; the
    // count below stays at one.
    ASSERT_EQ(host.call("save_settings", OJson::parse(R"({"settings":{"provider":"z","model":"b",)"
                                                      R"("ollamaBaseUrl":"c"}})"))["ok"],
              true);
    int copies = 0;
    for (const auto& e : std::filesystem::directory_iterator(home.app_folder())) {
      copies += e.path().filename().string().starts_with("settings.json.damaged-") ? 1 : 0;
    }
    EXPECT_EQ(copies, 1);
    const std::string log = read_file(home.app_folder() / "logs" / "quillark.log");
    const std::string line = "[WARN] Could not read " + file.string() + " (" + c.error +
                             "); the defaults are in use; the file is kept as " + kept + "\n";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    // The first and last positions agree when the mark occurs once. They would also agree if it
    // were absent, which the check before this one rules out.
    EXPECT_EQ(log.find("[WARN]"), log.rfind("[WARN]")) << log;
  }
}

// settings.json as a link (a dotfiles setup), also one link to another with
// a relative name: a save replaces the file the links end at, beside it,
// and the links stay links. Nothing is left in either folder.
TEST(SettingsHost, ASaveThroughALinkReplacesTheFileItNamesAndKeepsTheLink) {
  namespace fs = std::filesystem;
  TempHome home;
  const fs::path dotfiles = home.path() / "dotfiles" / "quill";
  fs::create_directories(dotfiles);
  // No host has run yet, so the folder that is to hold the link has to be made here.
  fs::create_directories(home.app_folder());
  const std::string theirs =
      R"({"provider":"ollama","model":"before","ollamaBaseUrl":"http://h:1"})";
  write_file(dotfiles / "settings.json", theirs);
  const fs::path link = home.app_folder() / "settings.json";
  const struct Case {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"absolute link", [&] { fs::create_symlink(dotfiles / "settings.json", link); }},
      {"relative link to a link",
       [&] {
         // A relative link target is looked up from the folder holding the link, not from the
         // current directory, so this bare name means the neighbour in dotfiles.
         fs::create_symlink("settings.json", dotfiles / "current.json");
         fs::create_symlink(fs::relative(dotfiles / "current.json", home.app_folder()), link);
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing a link leaves its target alone, and removing a name that does not exist is no
    // error, so this also works in the first round. Without it, create_symlink would throw on the
    // name left by the previous case.
    fs::remove(link);
    fs::remove(dotfiles / "current.json");
    c.make();
    HostProcess host(home.path());
    EXPECT_EQ(host.call("get_settings")["result"]["model"], "before");
    // The counter gives "after 1" and then "after 2", so a value left from the earlier case cannot
    // pass for this one's.
    const std::string model = "after " + std::to_string(++n);
    auto saved = host.call(
        "save_settings",
        OJson{{"settings",
               {{"provider", "ollama"}, {"model", model}, {"ollamaBaseUrl", "http://h:1"}}}});
    ASSERT_EQ(saved["ok"], true) << saved.dump();
    // Renaming a new file onto the link's own path would have put a plain file in its place.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(OJson::parse(read_file(dotfiles / "settings.json"))["model"], model);
    EXPECT_EQ(host.call("get_settings")["result"]["model"], model);
    std::vector<std::string> left;
    for (const auto& folder : {dotfiles, home.app_folder()}) {
      for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.ends_with(".tmp") || name.find("damaged") != std::string::npos)
          left.push_back(name);
      }
    }
    // The streamed part is evaluated only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(left.empty()) << left.front();
    // Put the model back for the next case.
    write_file(dotfiles / "settings.json", theirs);
  }
}

// settings.json that is a folder or a named pipe: a settings problem shown as
// a damaged file is, saying that there are no bytes to keep and that tool
// calls are refused while nothing was read. A save fails over a folder (the
// folder stays) and replaces a pipe.
TEST(SettingsHost, AFolderOrPipeAsSettingsIsAProblemShownWithNoBytesToKeep) {
  namespace fs = std::filesystem;
  for (const bool folder : {true, false}) {
    SCOPED_TRACE(folder ? "a folder" : "a named pipe");
    TempHome home;
    fs::create_directories(home.app_folder());
    const fs::path file = home.app_folder() / "settings.json";
    if (folder) {
      // The inner folder makes it possible to see afterwards that the failed save left the
      // contents alone.
      fs::create_directories(file / "inside");
    } else {
      // Nobody opens this pipe for writing. A plain blocking open for reading would wait for a
      // writer, and the host would not answer.
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    }
    HostProcess host(home.path());
    // Asked without an earlier get_settings, so this command has to find the problem by itself.
    const OJson problem = host.call("get_settings_problem")["result"];
    ASSERT_TRUE(problem.is_string()) << problem.dump();
    const std::string text = problem.get<std::string>();
    // rfind with position 0 can match only at the start, which makes this a test for a prefix. It
    // ends at the open bracket, leaving the detail after it unchecked.
    EXPECT_EQ(text.rfind(file.string() + " could not be read: not a regular file (", 0), 0u)
        << text;
    EXPECT_NE(text.find("; it is not a file and holds no bytes to keep, so no copy was made; "
                        "nothing was read before, so tool calls and runs are refused until it "
                        "reads"),
              std::string::npos)
        << text;
    auto saved = host.call(
        "save_settings",
        OJson{{"settings",
               {{"provider", "ollama"}, {"model", "m"}, {"ollamaBaseUrl", "http://h:1"}}}});
    if (folder) {
      EXPECT_EQ(saved["ok"], false) << saved.dump();
      EXPECT_EQ(saved.value("error", "").rfind("Failed to save settings: ", 0), 0u) << saved.dump();
      EXPECT_TRUE(fs::is_directory(file / "inside"));
      // A failed save must not clear the problem, since the folder is still in the way.
      EXPECT_TRUE(host.call("get_settings_problem")["result"].is_string());
    } else {
      EXPECT_EQ(saved["ok"], true) << saved.dump();
      // The pipe has given way to a file that can be read back, which also ends the reported
      // problem.
      EXPECT_EQ(host.call("get_settings")["result"]["model"], "m");
      EXPECT_TRUE(host.call("get_settings_problem")["result"].is_null());
    }
  }
}

TEST(SettingsHost, RefusedArgumentsWriteNothing) {
  struct Case {
    const char* name;
    std::string args;
    std::string error_part;
  } cases[] = {
      {"missing key", R"({})", "argument `settings` is missing"},
      {"null", R"({"settings":null})", "invalid type: null, expected struct AppSettings"},
      {"duplicate known key",
       R"({"settings":{"provider":"a","provider":"b","model":"m","ollamaBaseUrl":"u"}})",
       "duplicate field `provider`"},
      {"missing model", R"({"settings":{"provider":"a","ollamaBaseUrl":"u"}})",
       "missing field `model`"},
      {"steps fraction",
       R"({"settings":{"provider":"a","model":"m","ollamaBaseUrl":"u","maxStepsPerSession":1.5}})",
       "expected u32"},
  };
  TempHome home;
  HostProcess host(home.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sent as raw text because a parsed JSON object holds one value per key: the repeated provider
    // would be gone before the host saw it.
    host.send_raw(R"({"id":1,"cmd":"save_settings","args":)" + c.args + "}");
    // The id 1 can be used again for each case because its answer is awaited before the next
    // command goes out.
    auto a = host.wait_answer(1);
    EXPECT_EQ(a["ok"], false);
    const std::string e = a["error"];
    EXPECT_NE(e.find("save_settings"), std::string::npos) << e;
    EXPECT_NE(e.find(c.error_part), std::string::npos) << e;
    // The home is shared and starts without a settings file, so checking inside the loop shows
    // which refused case wrote one.
    EXPECT_FALSE(std::filesystem::exists(home.app_folder() / "settings.json"));
  }
}

}  // namespace
