// The UI service: the modal dialogs that Windows' dialog libraries would show.
// The host application installs a provider (answers from its command line or
// prompts on a terminal); tests install a scripted one. Without a provider every
// dialog behaves as cancelled.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "windows.h"

namespace vx {

struct FileDialogRequest {
  bool save = true;
  std::string default_extension;  // without the dot, e.g. "dwg"
  std::string initial_name;
  // (description, pattern) pairs, e.g. ("AutoCAD DWG Files (*.dwg)", "*.dwg")
  std::vector<std::pair<std::string, std::string>> filters;
  bool overwrite_prompt = false;  // ask before replacing an existing file
  bool hide_read_only = false;
};

struct ChoiceRequest {
  std::string title;
  std::string prompt;
  std::vector<std::string> items;
  std::size_t initial = 0;  // index of the starting choice
};

struct MessageRequest {
  std::string caption;
  std::string text;
  UINT type = MB_OK;  // MB_* buttons and icon, as MessageBoxA takes them
};

class VX_EXPORT UiProvider {
 public:
  virtual ~UiProvider();
  // The chosen path, or nothing when the user cancelled.
  virtual std::optional<std::string> file_dialog(const FileDialogRequest& request) = 0;
  // The chosen item's index, or nothing when the user backed out.
  virtual std::optional<std::size_t> choose(const ChoiceRequest& request) = 0;
  // The button pressed: IDOK, IDCANCEL, IDYES or IDNO.
  virtual int message(const MessageRequest& request) = 0;
  // Opens a document with the desktop's opener; false when it cannot.
  virtual bool open_document(const std::string& path);
};

// Installs `provider` (not owned; null removes it) and returns the previous one.
VX_EXPORT UiProvider* set_ui_provider(UiProvider* provider);
VX_EXPORT UiProvider* get_ui_provider();

// The dialogs as modules call them; each behaves as cancelled without a provider.
VX_EXPORT std::optional<std::string> show_file_dialog(const FileDialogRequest& request);
VX_EXPORT std::optional<std::size_t> show_choice(const ChoiceRequest& request);
VX_EXPORT int show_message(const MessageRequest& request);
VX_EXPORT bool open_document(const std::string& path);

// Starts the desktop's opener (xdg-open) on `path` without a shell and without
// waiting for the viewer. False when no opener could be started.
VX_EXPORT bool open_with_desktop(const std::string& path);

}  // namespace vx
