// Where the host talks to the user: standard output for results, standard
// error for messages, and questions on a terminal when there is one.
#pragma once

#include <optional>
#include <string>

namespace vxapp {

class Console {
 public:
  virtual ~Console() = default;
  // True when a user at a terminal can answer questions.
  virtual bool interactive() const = 0;
  // Shows `prompt` and reads one line (without its end); nothing at end of input.
  virtual std::optional<std::string> ask(const std::string& prompt) = 0;
  virtual void out(const std::string& text) = 0;
  virtual void err(const std::string& text) = 0;
  // A line on standard error prefixed with the program's name: "veloxa: TEXT".
  void message(const std::string& text) { err("veloxa: " + text + "\n"); }
};

// Standard input, output and error of the process; questions are asked only
// when both standard input and standard error are terminals.
class ProcessConsole final : public Console {
 public:
  ProcessConsole();
  bool interactive() const override { return interactive_; }
  std::optional<std::string> ask(const std::string& prompt) override;
  void out(const std::string& text) override;
  void err(const std::string& text) override;
  bool output_is_terminal() const { return out_terminal_; }
  bool error_is_terminal() const { return err_terminal_; }

 private:
  bool interactive_ = false;
  bool out_terminal_ = false;
  bool err_terminal_ = false;
};

}  // namespace vxapp
