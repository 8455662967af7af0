// The command line's answers to the plug-ins' dialogs, with a scripted console
// standing for a user at a terminal (or for no terminal at all).
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>

#include "scripted_console.h"
#include "ui_provider.h"

namespace vxapp {
namespace {

namespace fs = std::filesystem;

// A save request that wants a .dwg and asks before overwriting; SaveDialogAnswers passes it to
// file_dialog in every case.
vx::FileDialogRequest save_dwg() {
  vx::FileDialogRequest request;
  request.default_extension = "dwg";
  request.overwrite_prompt = true;
  return request;
}

vx::ChoiceRequest versions() {
  vx::ChoiceRequest request;
  request.title = "AutoCAD version";
  request.items = {"AutoCAD R14", "AutoCAD 2000", "AutoCAD 2004"};
  // Start at index 1, so the cases that keep the starting choice expect 1.
  request.initial = 1;
  return request;
}

// Clears and recreates a folder under the test binary directory, so files left by an earlier run
// cannot change the results.
fs::path make_folder(const std::string& name) {
  const auto folder = fs::path(VELOXA_TEST_BIN_DIR) / "ui_provider_test" / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

TEST(CommandLineUiProviderTest, SaveDialogAnswers) {
  const fs::path folder = make_folder("save");
  // there.dwg exists for the overwrite cases; model.pdf is never created, and only its name serves
  // to derive default outputs.
  std::ofstream(folder / "there.dwg") << "x";
  const std::string input = (folder / "model.pdf").string();
  // typed holds the lines the scripted console hands out in order, with nullopt standing for end
  // of input; failed is expected both from failed() and from text written to errors.
  struct Case {
    const char* what;
    DialogAnswers answers;
    bool terminal;
    std::deque<std::optional<std::string>> typed;
    std::optional<std::string> expected;  // nothing: cancelled
    bool failed;
  };
  // In each DialogAnswers, the first, second and last fields play -o, -d and --force, as the case
  // names show. For example, a folder path followed by "a" gains the default extension and becomes
  // a.dwg.
  const std::vector<Case> cases = {
      {"-o is taken as it is",
       {(folder / "a.dwg").string(), {}, {}, false},
       false,
       {},
       (folder / "a.dwg").string(),
       false},
      {"-o without extension gets .dwg",
       {(folder / "a").string(), {}, {}, false},
       false,
       {},
       (folder / "a.dwg").string(),
       false},
      {"-d puts the input's name there",
       {{}, folder.string(), {}, false},
       false,
       {},
       (folder / "model.dwg").string(),
       false},
      {"no terminal: beside the input", {}, false, {}, (folder / "model.dwg").string(), false},
      {"terminal: the default on an empty answer", {}, true, {""}, (folder / "model.dwg").string(), false},
      {"terminal: a typed name", {}, true, {(folder / "typed").string()}, (folder / "typed.dwg").string(), false},
      {"terminal: end of input cancels", {}, true, {std::nullopt}, std::nullopt, true},
      {"existing file, no terminal, no --force",
       {(folder / "there.dwg").string(), {}, {}, false},
       false,
       {},
       std::nullopt,
       true},
      {"existing file with --force",
       {(folder / "there.dwg").string(), {}, {}, true},
       false,
       {},
       (folder / "there.dwg").string(),
       false},
      {"existing file, terminal says yes",
       {(folder / "there.dwg").string(), {}, {}, false},
       true,
       {"y"},
       (folder / "there.dwg").string(),
       false},
      {"existing file, terminal says no",
       {(folder / "there.dwg").string(), {}, {}, false},
       true,
       {"n"},
       std::nullopt,
       true},
      {"existing file, terminal just presses enter",
       {(folder / "there.dwg").string(), {}, {}, false},
       true,
       {""},
       std::nullopt,
       true},
      {"missing folder", {(folder / "no" / "a.dwg").string(), {}, {}, false}, false, {}, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedConsole console;
    console.terminal = c.terminal;
    console.answers = c.typed;
    // A fresh provider for each case, since it keeps the chosen path and the failure state between
    // calls.
    CommandLineUiProvider provider(console, c.answers);
    // Defaults derive from this input: folder/model.pdf turns into folder/model.dwg beside it.
    provider.begin_run(input);
    EXPECT_EQ(provider.file_dialog(save_dwg()), c.expected);
    EXPECT_EQ(provider.chosen_path(), c.expected);
    EXPECT_EQ(provider.failed(), c.failed);
    // A case fails exactly when something was written to errors; the errors are printed when this
    // check does not hold.
    EXPECT_EQ(!console.errors.empty(), c.failed) << console.errors;
    // Every scripted line must have been read, so a case that asks fewer questions than expected
    // shows up here.
    EXPECT_TRUE(console.answers.empty());
  }
}

TEST(CommandLineUiProviderTest, VersionChoiceAnswers) {
  struct Case {
    const char* what;
    std::optional<std::string> option;
    bool terminal;
    std::deque<std::optional<std::string>> typed;
    std::optional<std::size_t> expected;
    bool usage_error;
  };
  // Options match a release, a file version, a number, the whole item in any case, or an
  // R-prefixed release. At the terminal, "3" counts as a 1-based position and gives 2, while
  // "2004" is read as a name; "7" and "x" are asked again before "1" gives 0. Only an option that
  // matches nothing is a usage error.
  const std::vector<Case> cases = {
      {"no terminal keeps the starting choice", {}, false, {}, 1, false},
      {"release", "2004", false, {}, 2, false},
      {"file version", "AC1014", false, {}, 0, false},
      {"the writer's number", "9", false, {}, 2, false},
      {"the whole item, any case", "autocad r14", false, {}, 0, false},
      {"R-prefixed release", "R2000", false, {}, 1, false},
      {"not offered", "2018", false, {}, std::nullopt, true},
      {"unknown", "banana", false, {}, std::nullopt, true},
      {"terminal: enter keeps the start", {}, true, {""}, 1, false},
      {"terminal: a number from the list", {}, true, {"3"}, 2, false},
      {"terminal: a name", {}, true, {"AC1014"}, 0, false},
      {"terminal: a release is a name, not a position", {}, true, {"2004"}, 2, false},
      {"terminal: asks again after nonsense", {}, true, {"7", "x", "1"}, 0, false},
      {"terminal: end of input backs out", {}, true, {std::nullopt}, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedConsole console;
    console.terminal = c.terminal;
    console.answers = c.typed;
    DialogAnswers answers;
    answers.acad_version = c.option;
    CommandLineUiProvider provider(console, answers);
    provider.begin_run("model.pdf");
    EXPECT_EQ(provider.choose(versions()), c.expected);
    EXPECT_EQ(provider.usage_error(), c.usage_error);
    if (c.expected) {
      // chosen_item gives the text of the item at the returned index.
      EXPECT_EQ(provider.chosen_item(), versions().items[*c.expected]);
    }
    EXPECT_TRUE(console.answers.empty());
  }
}

TEST(CommandLineUiProviderTest, MessagesPrintAndQuestionsNeedATerminal) {
  ScriptedConsole console;
  CommandLineUiProvider provider(console, {});
  // Plain messages print the title and text on their own lines and answer IDOK.
  EXPECT_EQ(provider.message({"About", "Veloxa 1.0", MB_OK}), IDOK);
  EXPECT_EQ(console.printed, "About\nVeloxa 1.0\n");
  // Without a terminal, a question gets its negative answer: IDNO for yes/no and IDCANCEL for
  // OK/Cancel.
  EXPECT_EQ(provider.message({"", "Go on?", MB_YESNO | MB_ICONQUESTION}), IDNO);
  EXPECT_EQ(provider.message({"", "Go on?", MB_OKCANCEL}), IDCANCEL);
  console.terminal = true;
  console.answers = {"yes", "n"};
  // With a terminal, "yes" gives IDYES, while "n" to OK/Cancel gives IDCANCEL.
  EXPECT_EQ(provider.message({"", "Go on?", MB_YESNO}), IDYES);
  EXPECT_EQ(provider.message({"", "Go on?", MB_OKCANCEL}), IDCANCEL);
}

TEST(CommandLineUiProviderTest, DefaultOutputNames) {
  EXPECT_EQ(CommandLineUiProvider::default_output("dir/model.pdf", "dwg", std::nullopt), "dir/model.dwg");
  EXPECT_EQ(CommandLineUiProvider::default_output("model", "dwg", std::nullopt), "model.dwg");
  // Only the last extension is replaced (b.c.PDF becomes b.c.dwg), one is added when there is
  // none, and a given folder takes the place of the input's own.
  EXPECT_EQ(CommandLineUiProvider::default_output("a/b.c.PDF", "dwg", std::string("out")), "out/b.c.dwg");
}

}  // namespace
}  // namespace vxapp
