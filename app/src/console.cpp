/*
 * Sends results to standard output and messages and prompts to standard error, flushing standard
 * output first so both appear in call order, and reads answers from std::cin; whether each stream
 * is a terminal is checked once, at construction.
 */
#include "console.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace vxapp {

ProcessConsole::ProcessConsole()
    : interactive_(::isatty(STDIN_FILENO) != 0 && ::isatty(STDERR_FILENO) != 0),
      out_terminal_(::isatty(STDOUT_FILENO) != 0),
      err_terminal_(::isatty(STDERR_FILENO) != 0) {}

std::optional<std::string> ProcessConsole::ask(const std::string& prompt) {
  std::fflush(stdout);
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  std::string line;
  if (!std::getline(std::cin, line)) {
    std::fputc('\n', stderr);
    return std::nullopt;
  }
  // Drops a trailing carriage return left by CRLF input.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void ProcessConsole::out(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void ProcessConsole::err(const std::string& text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace vxapp
