// A UI provider for tests: answers come from queues the test fills, and every
// request is recorded. An empty queue answers as cancelled.
#pragma once

#include <deque>

#include "vx_ui.h"

namespace vx {

class ScriptedUiProvider : public UiProvider {
 public:
  std::deque<std::optional<std::string>> file_answers;
  std::deque<std::optional<std::size_t>> choice_answers;
  std::deque<int> message_answers;
  bool open_succeeds = true;

  std::vector<FileDialogRequest> file_requests;
  std::vector<ChoiceRequest> choice_requests;
  std::vector<MessageRequest> message_requests;
  std::vector<std::string> opened_documents;

  std::optional<std::string> file_dialog(const FileDialogRequest& request) override {
    file_requests.push_back(request);
    return pop(file_answers, std::optional<std::string>{});
  }
  std::optional<std::size_t> choose(const ChoiceRequest& request) override {
    choice_requests.push_back(request);
    return pop(choice_answers, std::optional<std::size_t>{});
  }
  int message(const MessageRequest& request) override {
    message_requests.push_back(request);
    return pop(message_answers, IDOK);
  }
  bool open_document(const std::string& path) override {
    opened_documents.push_back(path);
    return open_succeeds;
  }

 private:
  template <typename T>
  static T pop(std::deque<T>& queue, T fallback) {
    if (queue.empty()) return fallback;
    T value = std::move(queue.front());
    queue.pop_front();
    return value;
  }
};

// Installs a provider for the lifetime of a scope and restores the previous one.
class ScopedUiProvider {
 public:
  explicit ScopedUiProvider(UiProvider* provider) : previous_(set_ui_provider(provider)) {}
  ~ScopedUiProvider() { set_ui_provider(previous_); }
  ScopedUiProvider(const ScopedUiProvider&) = delete;
  ScopedUiProvider& operator=(const ScopedUiProvider&) = delete;

 private:
  UiProvider* previous_;
};

}  // namespace vx
