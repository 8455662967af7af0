/*
 * Answers the host's dialog requests (open and save files, choices, messages, showing a document)
 * on a command line through a Console, taking preset DialogAnswers first and prompting only when
 * the console is interactive. begin_run resets the per-run state that the other methods fill in:
 * the input path, the chosen path with a snapshot of its file state, the chosen item and the
 * failure flags. fail reports a message and marks the run failed. Save targets come from a preset
 * output, a name built from the input, or a prompt, and check_target then vets the folder and any
 * overwrite.
 */
#include "ui_provider.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "NVXDWG.h"

namespace vxapp {
namespace {

namespace fs = std::filesystem;

std::string lower(std::string text) {
  // Each byte goes through unsigned char, because std::tolower is undefined for negative char
  // values other than EOF.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Only "y" and "yes" in any case count as yes, so empty or unknown replies mean no; callers trim
// first.
bool is_yes(const std::string& answer) {
  const std::string a = lower(answer);
  return a == "y" || a == "yes";
}

// Only spaces and tabs are stripped, e.g. "  2000\t" gives "2000"; an all-blank string gives an
// empty one.
std::string trim(std::string text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool has_extension(const std::string& path) {
  return fs::path(path).has_extension();
}

// The AutoCAD releases by the writer's numbers, with their file versions.
struct AcadRelease {
  int number;
  const char* release;
  const char* file_version;
};
// match_acad_version searches this table to turn a writer number, a release name or a file version
// into the release name, which is then matched against the offered items.
constexpr AcadRelease kAcadReleases[] = {
    {NVX_ACAD_R14, "R14", "AC1014"},   {NVX_ACAD_2000, "2000", "AC1015"}, {NVX_ACAD_2004, "2004", "AC1018"},
    {NVX_ACAD_2007, "2007", "AC1021"}, {NVX_ACAD_2010, "2010", "AC1024"}, {NVX_ACAD_2013, "2013", "AC1027"},
    {NVX_ACAD_2018, "2018", "AC1032"},
};

}  // namespace

// A path that cannot be stat'ed gives exists false with the other fields left at their defaults.
// The time is in nanoseconds, e.g. 2 s and 5 ns give 2000000005.
FileState FileState::of(const std::string& path) {
  struct stat info {};
  FileState state;
  if (::stat(path.c_str(), &info) != 0) return state;
  state.exists = true;
  state.device = info.st_dev;
  state.inode = info.st_ino;
  state.size = static_cast<unsigned long long>(info.st_size);
  state.modified_ns = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
  return state;
}

CommandLineUiProvider::CommandLineUiProvider(Console& console, DialogAnswers answers)
    : console_(console), answers_(std::move(answers)) {}

// Call this before each run so no path, item or failure from an earlier run leaks into it.
void CommandLineUiProvider::begin_run(const std::string& input) {
  input_ = input;
  chosen_path_.reset();
  chosen_before_ = {};
  chosen_item_.reset();
  failed_ = false;
  usage_error_ = false;
}

void CommandLineUiProvider::fail(const std::string& text, bool usage) {
  console_.message(text);
  failed_ = true;
  // The usage flag is sticky: a later non-usage failure does not clear it.
  usage_error_ = usage_error_ || usage;
}

// Input "/a/b/plan.vxd" with extension "dwg" gives "/a/b/plan.dwg", or "out/plan.dwg" with dir
// "out"; an empty extension removes it, and an input with no file name becomes "untitled".
std::string CommandLineUiProvider::default_output(const std::string& input, const std::string& extension,
                                                  const std::optional<std::string>& dir) {
  fs::path name = fs::path(input).filename();
  if (name.empty()) name = "untitled";
  name.replace_extension(extension.empty() ? "" : "." + extension);
  if (dir) return (fs::path(*dir) / name).string();
  return (fs::path(input).parent_path() / name).string();
}

// An item matches when, ignoring case, it equals the wanted text as a whole or any of its runs of
// letters and digits equals it, e.g. "2000" picks "AutoCAD 2000" but not "AutoCAD 2004". An empty
// wish matches nothing, and every matching index is returned so callers can detect ambiguity.
std::vector<std::size_t> CommandLineUiProvider::match_choice(const std::vector<std::string>& items,
                                                             const std::string& wanted) {
  const std::string want = lower(trim(wanted));
  std::vector<std::size_t> hits;
  if (want.empty()) return hits;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string item = lower(items[i]);
    bool hit = trim(item) == want;
    std::string word;
    // k runs one past the end so that the last word is also compared.
    for (std::size_t k = 0; k <= item.size() && !hit; ++k) {
      const bool in_word = k < item.size() && std::isalnum(static_cast<unsigned char>(item[k]));
      if (in_word) {
        word += item[k];
      } else {
        hit = word == want;
        word.clear();
      }
    }
    if (hit) hits.push_back(i);
  }
  return hits;
}

// Used only when a plain word match fails: "ac1015" or "r2000" both turn into the release "2000"
// and are matched again. The first release that fits wins.
std::vector<std::size_t> CommandLineUiProvider::match_acad_version(const std::vector<std::string>& items,
                                                                   const std::string& wanted) {
  auto hits = match_choice(items, wanted);
  if (!hits.empty()) return hits;
  const std::string want = lower(trim(wanted));
  for (const auto& r : kAcadReleases)
    if (want == std::to_string(r.number) || want == lower(r.release) || want == lower(r.file_version) ||
        want == "r" + lower(r.release))
      return match_choice(items, r.release);
  return hits;
}

// The default extension is added only when the path has none, e.g. "out/plan" becomes
// "out/plan.dwg". A bare name is checked against ".". The returned path carries any added
// extension.
std::optional<std::string> CommandLineUiProvider::check_target(std::string path, const vx::FileDialogRequest& request) {
  if (!request.default_extension.empty() && !has_extension(path)) path += "." + request.default_extension;
  const fs::path target(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    fail("cannot write " + path + ": the folder " + folder.string() + " does not exist");
    return std::nullopt;
  }
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      fail("cannot write " + path + ": it is a folder; name a file instead");
      return std::nullopt;
    }
    // With no terminal to ask, an existing file is never replaced unless force is set.
    if (request.overwrite_prompt && !answers_.force) {
      if (!console_.interactive()) {
        fail(path + " already exists; use --force to replace it");
        return std::nullopt;
      }
      auto answer = console_.ask(path + " already exists. Replace it? [y/N] ");
      if (!answer || !is_yes(trim(*answer))) {
        fail(path + " was left as it was");
        return std::nullopt;
      }
    }
  }
  return path;
}

std::optional<std::string> CommandLineUiProvider::file_dialog(const vx::FileDialogRequest& request) {
  std::optional<std::string> path;
  if (!request.save) {
    // Only save dialogs can be answered from the command line.
    if (console_.interactive()) {
      path = console_.ask("File to open: ");
      if (path) path = trim(*path);
    }
    if (!path || path->empty()) return std::nullopt;
    chosen_path_ = *path;
    return path;
  }
  // A preset output wins; a preset output folder also suppresses the prompt, and an empty reply
  // takes the shown default.
  if (answers_.output) {
    path = *answers_.output;
  } else {
    const std::string fallback = default_output(input_, request.default_extension, answers_.output_dir);
    if (!answers_.output_dir && console_.interactive()) {
      auto answer = console_.ask("Save as [" + fallback + "]: ");
      // End of input at the prompt fails the run rather than falling back to the default.
      if (!answer) {
        fail("no file name given; nothing was written");
        return std::nullopt;
      }
      path = trim(*answer).empty() ? fallback : trim(*answer);
    } else {
      path = fallback;
    }
  }
  auto checked = check_target(*path, request);
  if (checked) {
    chosen_path_ = checked;
    // The snapshot is taken only for an accepted target, as it stands at the moment it is chosen.
    chosen_before_ = FileState::of(*checked);
  }
  return checked;
}

std::optional<std::size_t> CommandLineUiProvider::choose(const vx::ChoiceRequest& request) {
  // A gate that refuses returns no answer without calling fail.
  if (gate_ && !gate_()) return std::nullopt;
  auto answer = answer_choice(request);
  // The chosen item's text is kept, not just its index.
  if (answer) chosen_item_ = request.items[*answer];
  return answer;
}

// A preset version is used first, then the default when no terminal is attached, then up to three
// prompts. The default is clamped, e.g. initial 9 with 3 items gives 2. An empty list returns
// nothing without a failure.
std::optional<std::size_t> CommandLineUiProvider::answer_choice(const vx::ChoiceRequest& request) {
  if (request.items.empty()) return std::nullopt;
  const std::size_t initial = std::min(request.initial, request.items.size() - 1);
  auto list = [&] {
    std::string text;
    for (std::size_t i = 0; i < request.items.size(); ++i) text += (text.empty() ? "" : ", ") + request.items[i];
    return text;
  };
  if (answers_.acad_version) {
    auto hits = match_acad_version(request.items, *answers_.acad_version);
    if (hits.size() == 1) return hits.front();
    if (hits.empty())
      fail("--acad-version " + *answers_.acad_version + " names none of the offered versions: " + list(), true);
    else
      fail("--acad-version " + *answers_.acad_version + " names more than one of the offered versions: " + list(),
           true);
    return std::nullopt;
  }
  if (!console_.interactive()) return initial;

  std::string menu = (request.title.empty() ? std::string("Choose") : request.title) + "\n";
  if (!request.prompt.empty()) menu += request.prompt + "\n";
  for (std::size_t i = 0; i < request.items.size(); ++i)
    menu += "  " + std::to_string(i + 1) + ") " + request.items[i] + (i == initial ? "  (default)" : "") + "\n";
  console_.err(menu);
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto answer = console_.ask("Number or name [" + std::to_string(initial + 1) + "]: ");
    // End of input stops asking and falls through to the failure below.
    if (!answer) break;
    const std::string a = trim(*answer);
    if (a.empty()) return initial;
    // A number is a position in the list shown, else a word of an item
    // ("2000"); other answers are names, file versions included.
    const bool number =
        std::all_of(a.begin(), a.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    if (number) {
      // Digit strings of six or more characters become 0 so std::stoul cannot overflow. An
      // out-of-range number such as "2000" with three items then falls through to word matching.
      const auto n = a.size() < 6 ? static_cast<std::size_t>(std::stoul(a)) : 0;
      if (n >= 1 && n <= request.items.size()) return n - 1;
    }
    // Digit answers are matched only as words, so they are never read as writer numbers.
    if (auto hits = number ? match_choice(request.items, a) : match_acad_version(request.items, a); hits.size() == 1)
      return hits.front();
    console_.err("Please answer with a number from 1 to " + std::to_string(request.items.size()) +
                 " or a name from the list.\n");
  }
  fail("no version chosen; nothing was written");
  return std::nullopt;
}

int CommandLineUiProvider::message(const vx::MessageRequest& request) {
  // The low four bits of the type choose the buttons. MB_OK only prints; yes/no replies IDYES or
  // IDNO, and any other button set is treated as OK or Cancel.
  const UINT buttons = request.type & 0x0Fu;
  std::string text = request.text;
  if (!request.caption.empty()) text = request.caption + "\n" + text;
  if (buttons == MB_OK) {
    console_.out(text + "\n");
    return IDOK;
  }
  const bool yes_no = buttons == MB_YESNO;
  if (console_.interactive()) {
    console_.err(text + "\n");
    auto answer = console_.ask(yes_no ? "[y/N] " : "Continue? [y/N] ");
    const bool yes = answer && is_yes(trim(*answer));
    if (yes_no) return yes ? IDYES : IDNO;
    return yes ? IDOK : IDCANCEL;
  }
  // Without a terminal the negative answer is chosen, and the message goes to the error stream
  // stating so.
  console_.err(text + "\n(answered " + std::string(yes_no ? "no" : "cancel") + ": no terminal to ask)\n");
  return yes_no ? IDNO : IDCANCEL;
}

bool CommandLineUiProvider::open_document(const std::string& path) {
  // On failure the user is told to open the file, and false is returned.
  if (vx::open_with_desktop(path)) return true;
  console_.message("cannot show " + path + ": no desktop opener (xdg-open) could be started; open the file yourself");
  return false;
}

}  // namespace vxapp
