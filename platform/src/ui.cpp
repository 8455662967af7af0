// The UI service: one process-wide provider, and the Win32 calls that reach it.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "vx_ui.h"

extern char** environ;

namespace vx {
namespace {
std::atomic<UiProvider*> g_provider{nullptr};
}

UiProvider::~UiProvider() = default;

bool UiProvider::open_document(const std::string& path) {
  return open_with_desktop(path);
}

UiProvider* set_ui_provider(UiProvider* provider) {
  return g_provider.exchange(provider);
}
UiProvider* get_ui_provider() {
  return g_provider.load();
}

std::optional<std::string> show_file_dialog(const FileDialogRequest& request) {
  UiProvider* p = get_ui_provider();
  return p ? p->file_dialog(request) : std::nullopt;
}

std::optional<std::size_t> show_choice(const ChoiceRequest& request) {
  UiProvider* p = get_ui_provider();
  if (p == nullptr) return std::nullopt;
  auto answer = p->choose(request);
  if (answer && *answer >= request.items.size()) return std::nullopt;
  return answer;
}

int show_message(const MessageRequest& request) {
  UiProvider* p = get_ui_provider();
  return p ? p->message(request) : IDCANCEL;
}

bool open_document(const std::string& path) {
  UiProvider* p = get_ui_provider();
  return p ? p->open_document(path) : false;
}

bool open_with_desktop(const std::string& path) {
  // The opener runs detached: a child forks the opener and exits at once, so the
  // viewer is never waited for and leaves no zombie behind.
  const char* argv[] = {"xdg-open", path.c_str(), nullptr};
  pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    pid_t opener = 0;
    const int rc = ::posix_spawnp(&opener, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ);
    ::_exit(rc == 0 ? 0 : 127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vx

HINSTANCE ShellExecuteA(HWND, LPCSTR, LPCSTR file, LPCSTR, LPCSTR, INT) {
  auto result = [](std::uintptr_t code) { return reinterpret_cast<HINSTANCE>(code); };
  if (file == nullptr || *file == '\0') return result(ERROR_FILE_NOT_FOUND);
  struct stat info {};
  if (::stat(file, &info) != 0) return result(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
  if (::access(file, R_OK) != 0) return result(SE_ERR_ACCESSDENIED);
  return result(vx::open_document(file) ? 42 : SE_ERR_NOASSOC);
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  return vx::show_message({caption ? caption : "", text ? text : "", type});
}
