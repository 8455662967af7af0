// Runs the built veloxa program as a user would and collects what it printed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace vxapp::test {

struct Outcome {
  int status = -1;  // exit status; -1 when the program did not exit normally
  int signal = 0;   // the signal that ended the program, 0 when it exited
  std::string out;
  std::string err;
};

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A program started and not yet waited for.
struct Running {
  pid_t pid = -1;
  std::string program;
  std::filesystem::path out, err;
};

// Starts `program` with `args` in `folder`, standard input from `input` (a
// file), every signal at its default action; `env` entries ("NAME=value")
// replace or add to the environment.
inline Running start_program(const std::string& program, const std::vector<std::string>& args,
                             const std::filesystem::path& folder, const std::vector<std::string>& env,
                             const std::string& input) {
  Running running{-1, program, folder / ".veloxa.out", folder / ".veloxa.err"};
  std::vector<std::string> arg_store = {program};
  arg_store.insert(arg_store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : arg_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_store = env;
  auto given = [&](const std::string& entry) {
    for (const auto& e : env)
      if (entry.compare(0, e.find('=') + 1, e, 0, e.find('=') + 1) == 0) return true;
    return false;
  };
  for (char** e = environ; *e != nullptr; ++e)
    if (!given(*e)) env_store.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, running.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, running.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  const std::string previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  const int rc = posix_spawn(&running.pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  std::filesystem::current_path(previous);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) running.pid = -1;
  return running;
}

// Waits for a started program and collects what it printed.
inline Outcome finish_program(const Running& running) {
  Outcome run;
  if (running.pid < 0) {
    run.err = "cannot start " + running.program;
    return run;
  }
  int status = 0;
  while (waitpid(running.pid, &status, 0) < 0) {}
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.out = read_text(running.out);
  run.err = read_text(running.err);
  std::filesystem::remove(running.out);
  std::filesystem::remove(running.err);
  return run;
}

// Runs `program` to its end (see start_program).
inline Outcome run_program(const std::string& program, const std::vector<std::string>& args,
                           const std::filesystem::path& folder, const std::vector<std::string>& env,
                           const std::string& input) {
  return finish_program(start_program(program, args, folder, env, input));
}

// Runs build/bin/veloxa with `args` in `folder`, standard input from /dev/null.
inline Outcome run_veloxa(const std::vector<std::string>& args, const std::filesystem::path& folder,
                          const std::vector<std::string>& env = {}) {
  return run_program(std::string(VELOXA_BIN_DIR) + "/veloxa", args, folder, env, "/dev/null");
}

// Runs build/bin/veloxa on a terminal (a pseudo-terminal made by script(1))
// whose user types `typed`; standard output and error both arrive in `out`.
inline Outcome run_veloxa_on_terminal(const std::string& command_line, const std::filesystem::path& folder,
                                      const std::string& typed) {
  const std::filesystem::path input = folder / ".veloxa.in";
  std::ofstream(input) << typed;
  Outcome run =
      run_program("/usr/bin/script", {"-qec", std::string(VELOXA_BIN_DIR) + "/veloxa " + command_line, "/dev/null"},
                  folder, {}, input.string());
  std::filesystem::remove(input);
  return run;
}

// A fresh, empty folder for one test.
inline std::filesystem::path fresh_folder(const std::string& name) {
  const auto folder = std::filesystem::path(VELOXA_TEST_BIN_DIR) / "app_e2e" / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace vxapp::test
