// A console for tests: answers come from a queue (end of input when it is
// empty), everything printed is kept.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "console.h"

namespace vxapp {

class ScriptedConsole : public Console {
 public:
  bool terminal = false;
  std::deque<std::optional<std::string>> answers;
  std::vector<std::string> prompts;
  std::string printed, errors;

  bool interactive() const override { return terminal; }
  std::optional<std::string> ask(const std::string& prompt) override {
    prompts.push_back(prompt);
    if (answers.empty()) return std::nullopt;
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
  void out(const std::string& text) override { printed += text; }
  void err(const std::string& text) override { errors += text; }
};

}  // namespace vxapp
