// The host's answers to the plug-ins' dialogs: the save-file dialog from -o or
// -d (or a question on a terminal, or the input's name), the replace question
// from --force (or a yes on a terminal), the AutoCAD-version choice from
// --acad-version (or a question on a terminal, or the starting choice), message
// boxes printed, and documents handed to the desktop's opener.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console.h"
#include "vx_ui.h"

namespace vxapp {

// What a file was like at one moment, to tell later whether it was written.
struct FileState {
  bool exists = false;
  unsigned long long device = 0, inode = 0, size = 0;
  long long modified_ns = 0;
  static FileState of(const std::string& path);
  friend bool operator==(const FileState&, const FileState&) = default;
};

struct DialogAnswers {
  std::optional<std::string> output;      // -o
  std::optional<std::string> output_dir;  // -d
  std::optional<std::string> acad_version;
  bool force = false;
};

class CommandLineUiProvider final : public vx::UiProvider {
 public:
  CommandLineUiProvider(Console& console, DialogAnswers answers);

  // The input the next dialogs are about; clears what the last run recorded.
  void begin_run(const std::string& input);
  // The path the save-file dialog answered in this run, when it answered one.
  const std::optional<std::string>& chosen_path() const { return chosen_path_; }
  // The chosen file as it was when the dialog answered.
  const FileState& chosen_path_before() const { return chosen_before_; }
  // The item the last choice in this run answered, when one was chosen.
  const std::optional<std::string>& chosen_item() const { return chosen_item_; }
  // True when this run met an error of its own (reported already).
  bool failed() const { return failed_; }
  // True when the error was an option value that matches nothing offered.
  bool usage_error() const { return usage_error_; }
  // Asked when a choice is to be made (the AutoCAD version, the last step
  // before writing): when it answers false the choice is cancelled, which
  // ends the command without writing. Unset, every choice goes ahead.
  void set_choice_gate(std::function<bool()> gate) { gate_ = std::move(gate); }

  std::optional<std::string> file_dialog(const vx::FileDialogRequest& request) override;
  std::optional<std::size_t> choose(const vx::ChoiceRequest& request) override;
  int message(const vx::MessageRequest& request) override;
  bool open_document(const std::string& path) override;

  // The output path for `input` when nothing names one: the input's path with
  // its extension replaced by `extension` (placed in `dir` when given).
  static std::string default_output(const std::string& input, const std::string& extension,
                                    const std::optional<std::string>& dir);
  // The offered items that `wanted` names: an item whose whole text, or one of
  // its words (letters and digits), equals it, case ignored.
  static std::vector<std::size_t> match_choice(const std::vector<std::string>& items, const std::string& wanted);
  // The offered AutoCAD versions that `wanted` names: as match_choice, else
  // through the writer's version numbers and the file versions (AC1015) of
  // the AutoCAD releases.
  static std::vector<std::size_t> match_acad_version(const std::vector<std::string>& items, const std::string& wanted);

 private:
  void fail(const std::string& text, bool usage = false);
  std::optional<std::size_t> answer_choice(const vx::ChoiceRequest& request);
  std::optional<std::string> check_target(std::string path, const vx::FileDialogRequest& request);

  Console& console_;
  DialogAnswers answers_;
  std::string input_;
  std::optional<std::string> chosen_path_;
  FileState chosen_before_;
  std::optional<std::string> chosen_item_;
  bool failed_ = false;
  bool usage_error_ = false;
  std::function<bool()> gate_;
};

}  // namespace vxapp
