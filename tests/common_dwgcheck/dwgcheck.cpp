/*
 * Runs Node.js checker scripts on DWG files and returns their JSON reports, reusing cached reports
 * where it can. `check`, `check_files` and `read_header` all go through `reports_for`. It looks
 * each path up in the report cache under a key built from the checker's own files, the script and
 * its options. Misses go to `run_script`, which makes one `run_node` call for them all and splits
 * a multi-file report by its `files` array. `libdxfrw_stages_read` and `polyfaces` then read
 * fields out of a finished report.
 */
#include "dwgcheck.h"

#include "report_cache.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

extern char** environ;

namespace veloxa::dwgcheck {

namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Empty PATH entries mean the current directory. The loop runs while `start` equals the size so
// that a trailing colon is tried too. For example, "a::b" tries a/node, ./node and b/node.
std::string find_node() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    const std::string candidate = (dir.empty() ? "." : dir) + "/node";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// Runs node with `script_args` and parses its standard output as JSON.
Report run_node(const std::vector<std::string>& script_args) {
  Report r;
  const std::string dir = VELOXA_DWG_CHECK_DIR;
  if (!exists(dir + "/node_modules/@mlightcad/libredwg-web") ||
      !exists(dir + "/node_modules/@mlightcad/libdxfrw-web")) {
    r.error = "The DWG readers are not installed in " + dir + "/node_modules: run scripts/prepare-test-tools.sh first.";
    return r;
  }
  const std::string node = find_node();
  if (node.empty()) {
    r.error = "node (Node.js 20+) was not found on PATH; it runs the DWG readers.";
    return r;
  }
  // `argv` points into the strings of `args`, so `args` must stay alive and unchanged until
  // `posix_spawn` returns.
  std::vector<std::string> args = {node};
  args.insert(args.end(), script_args.begin(), script_args.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  if (::pipe(fds) != 0) {
    r.error = std::string("pipe: ") + std::strerror(errno);
    return r;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child writes its stdout into the pipe. Both original descriptors are closed in the child
  // so it keeps no stray copy.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, node.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    r.error = "cannot start " + node + ": " + std::strerror(rc);
    return r;
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    r.output.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  // A child ended by a signal gets exit code -1.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Parsing without exceptions marks bad input as discarded instead of throwing. The error keeps
  // the first 500 characters of output.
  r.json = nlohmann::json::parse(r.output, nullptr, false);
  if (r.json.is_discarded()) {
    r.error =
        "the reader's output is not JSON, exit code " + std::to_string(r.exit_code) + ": " + r.output.substr(0, 500);
    return r;
  }
  r.ran = true;
  return r;
}

// The checker's own files and the readers' versions, so that a cached report
// never outlives a change to them.
const std::string& checker_identity() {
  // Built once per process from the raw bytes of the three files. A file that cannot be opened
  // adds nothing.
  static const std::string identity = [] {
    std::string all;
    for (const char* file :
         {VELOXA_DWG_CHECK_DIR "/dwg-check.mjs", VELOXA_DWG_CHECK_DIR "/package-lock.json", VELOXA_DWG_HEADER_SCRIPT}) {
      std::ifstream in(file, std::ios::binary);
      all.append(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }();
  return identity;
}

Report from_cache(const CachedRun& run, const std::string& dwg_path) {
  Report r;
  r.exit_code = run.exit_code;
  r.json = nlohmann::json::parse(run.output, nullptr, false);
  if (r.json.is_discarded()) {
    r.error = "a cached report is not JSON";
    return r;
  }
  // The report names the file it read: this one, not the one cached.
  if (r.json.contains("file")) r.json["file"] = std::filesystem::absolute(dwg_path).string();
  // `output` is rebuilt so that it matches the edited JSON.
  r.output = r.json.dump(2);
  r.ran = true;
  return r;
}

// Runs `script` with `options` over `paths` (several files in one run when
// there are several), then splits the report: one per path, in order.
std::vector<Report> run_script(const std::string& script, const std::vector<std::string>& options,
                               const std::vector<std::string>& paths) {
  std::vector<std::string> args = {script};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), paths.begin(), paths.end());
  Report all = run_node(args);
  // A single path returns the run's report unchanged, with no `files` splitting.
  if (paths.size() == 1) return {all};
  if (all.ran && (!all.json.contains("files") || all.json["files"].size() != paths.size())) {
    all.ran = false;
    all.error = "the checker did not report on every file: " + all.output.substr(0, 500);
  }
  // On failure every path gets a copy of the same failed report, so the result always has one
  // entry per path.
  if (!all.ran) return std::vector<Report>(paths.size(), all);
  std::vector<Report> out;
  for (const nlohmann::json& file : all.json["files"]) {
    Report r;
    r.ran = true;
    r.json = file;
    // Each file's exit code comes from its own `ok` field: 0 when true, 1 when false or missing.
    r.exit_code = file.value("ok", false) ? 0 : 1;
    r.output = file.dump(2);
    out.push_back(std::move(r));
  }
  return out;
}

// Reports for `paths`: those of files whose exact bytes were read the same way
// before come from the cache, the others from one run of the script.
std::vector<Report> reports_for(const std::string& script, const std::vector<std::string>& options,
                                const std::vector<std::string>& paths) {
  const ReportCache cache = ReportCache::from_environment();
  // The cache key ties a result to the checker's file contents, the script and every option, so
  // changing any of them misses the cache.
  std::string how = checker_identity() + '\n' + script;
  for (const std::string& option : options) how += ' ' + option;
  std::vector<Report> out(paths.size());
  std::vector<std::string> unread;
  std::vector<std::size_t> unread_at;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (const auto hit = cache.find(how, paths[i])) {
      out[i] = from_cache(*hit, paths[i]);
      // A cached entry that no longer parses is treated as a miss and read again.
      if (out[i].ran) continue;
    }
    unread.push_back(paths[i]);
    unread_at.push_back(i);
  }
  if (unread.empty()) return out;
  std::vector<Report> fresh = run_script(script, options, unread);
  for (std::size_t k = 0; k < unread.size(); ++k) {
    // Only reports that ran are stored, so failures are retried next time. `unread_at` puts each
    // fresh report back at its path's position.
    if (fresh[k].ran) cache.store(how, unread[k], {fresh[k].exit_code, fresh[k].output});
    out[unread_at[k]] = std::move(fresh[k]);
  }
  return out;
}

std::vector<std::string> checker_options(bool strict) {
  std::vector<std::string> options;
  if (strict) options.push_back("--strict");
  options.push_back("--max-items");
  options.push_back("2000");
  return options;
}

}  // namespace

Report check(const std::string& dwg_path, bool strict) {
  // `check_files` returns one report per path, so `front` always exists here.
  return check_files({dwg_path}, strict).front();
}

std::vector<Report> check_files(const std::vector<std::string>& dwg_paths, bool strict) {
  if (dwg_paths.empty()) return {};
  return reports_for(std::string(VELOXA_DWG_CHECK_DIR) + "/dwg-check.mjs", checker_options(strict), dwg_paths);
}

// Returns the index of the failing stage, which equals the number of stages read before it. For
// example, "BAD_READ_TABLES" gives 3: header, classes and handles were read. An absent or
// unrecognised name gives -1.
int libdxfrw_stages_read(const Report& report) {
  static const char* const kStages[] = {"BAD_READ_HEADER", "BAD_READ_CLASSES",  "BAD_READ_HANDLES", "BAD_READ_TABLES",
                                        "BAD_READ_BLOCKS", "BAD_READ_ENTITIES", "BAD_READ_OBJECTS"};
  const auto name = nlohmann::json::json_pointer("/readers/libdxfrw/error/name");
  if (!report.json.contains(name)) return -1;
  const std::string error = report.json.at(name).get<std::string>();
  if (error == "BAD_NONE") return 7;
  for (int i = 0; i < 7; ++i)
    if (error == kStages[i]) return i;
  return -1;
}

Report read_header(const std::string& dwg_path) {
  // The checker directory is passed as the script's only option, so it also becomes part of the
  // cache key.
  return reports_for(VELOXA_DWG_HEADER_SCRIPT, {VELOXA_DWG_CHECK_DIR}, {dwg_path}).front();
}

// Missing fields fall back to an empty handle and zero counts. A missing or null `bbox` leaves
// `has_bbox` false and the bounds at zero.
std::vector<Polyface> polyfaces(const Report& report, const std::string& reader) {
  std::vector<Polyface> out;
  const auto items = nlohmann::json::json_pointer("/readers/" + reader + "/polyfaceMeshes/items");
  if (!report.json.contains(items)) return out;
  for (const nlohmann::json& it : report.json.at(items)) {
    Polyface p;
    p.handle = it.value("handle", "");
    p.vertex_count = it.value("vertexCount", 0L);
    p.face_count = it.value("faceCount", 0L);
    p.header_vertex_count = it.value("headerVertexCount", 0L);
    p.header_face_count = it.value("headerFaceCount", 0L);
    if (it.contains("bbox") && !it["bbox"].is_null()) {
      p.has_bbox = true;
      for (std::size_t k = 0; k < 3; ++k) {
        p.min[k] = it["bbox"]["min"][k].get<double>();
        p.max[k] = it["bbox"]["max"][k].get<double>();
      }
    }
    out.push_back(p);
  }
  return out;
}

}  // namespace veloxa::dwgcheck
