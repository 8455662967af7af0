#include "dwgcheck.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace veloxa::dwgcheck {

namespace {
const Json kNull;
}

std::size_t Json::size() const {
  return kind_ == Kind::Array ? array_.size() : kind_ == Kind::Object ? object_.size() : 0;
}

const Json& Json::operator[](std::size_t i) const {
  return kind_ == Kind::Array && i < array_.size() ? array_[i] : kNull;
}

const Json& Json::operator[](const std::string& key) const {
  if (kind_ != Kind::Object) return kNull;
  const auto it = object_.find(key);
  return it == object_.end() ? kNull : it->second;
}

class Parser {
 public:
  explicit Parser(const std::string& s) : s_(s) {}

  bool document(Json& out, std::string& error) {
    if (!value(out, 0) || (skip(), pos_ != s_.size())) {
      error = "malformed JSON near offset " + std::to_string(pos_);
      return false;
    }
    return true;
  }

 private:
  void skip() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t'))
      ++pos_;
  }
  bool literal(const char* word) {
    const std::size_t n = std::strlen(word);
    if (s_.compare(pos_, n, word) != 0) return false;
    pos_ += n;
    return true;
  }
  bool string(std::string& out) {
    if (pos_ >= s_.size() || s_[pos_] != '"') return false;
    ++pos_;
    while (pos_ < s_.size() && s_[pos_] != '"') {
      char c = s_[pos_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) return false;
      c = s_[pos_++];
      switch (c) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          if (pos_ + 4 > s_.size()) return false;
          const unsigned cp = static_cast<unsigned>(std::strtoul(s_.substr(pos_, 4).c_str(), nullptr, 16));
          pos_ += 4;
          if (cp < 0x80) {
            out += static_cast<char>(cp);
          } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
          } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
          }
          break;
        }
        default: out += c; break;
      }
    }
    if (pos_ >= s_.size()) return false;
    ++pos_;
    return true;
  }
  bool value(Json& v, int depth) {
    if (depth > 200) return false;
    skip();
    if (pos_ >= s_.size()) return false;
    const char c = s_[pos_];
    if (c == '{') {
      ++pos_;
      v.kind_ = Json::Kind::Object;
      skip();
      if (pos_ < s_.size() && s_[pos_] == '}') return ++pos_, true;
      for (;;) {
        skip();
        std::string key;
        if (!string(key)) return false;
        skip();
        if (pos_ >= s_.size() || s_[pos_] != ':') return false;
        ++pos_;
        if (!value(v.object_[key], depth + 1)) return false;
        skip();
        if (pos_ < s_.size() && s_[pos_] == ',') { ++pos_; continue; }
        if (pos_ < s_.size() && s_[pos_] == '}') return ++pos_, true;
        return false;
      }
    }
    if (c == '[') {
      ++pos_;
      v.kind_ = Json::Kind::Array;
      skip();
      if (pos_ < s_.size() && s_[pos_] == ']') return ++pos_, true;
      for (;;) {
        v.array_.emplace_back();
        if (!value(v.array_.back(), depth + 1)) return false;
        skip();
        if (pos_ < s_.size() && s_[pos_] == ',') { ++pos_; continue; }
        if (pos_ < s_.size() && s_[pos_] == ']') return ++pos_, true;
        return false;
      }
    }
    if (c == '"') {
      v.kind_ = Json::Kind::String;
      return string(v.string_);
    }
    if (literal("true")) { v.kind_ = Json::Kind::Bool; v.bool_ = true; return true; }
    if (literal("false")) { v.kind_ = Json::Kind::Bool; v.bool_ = false; return true; }
    if (literal("null")) { v.kind_ = Json::Kind::Null; return true; }
    const char* start = s_.c_str() + pos_;
    char* end = nullptr;
    v.number_ = std::strtod(start, &end);
    if (end == start) return false;
    v.kind_ = Json::Kind::Number;
    pos_ += static_cast<std::size_t>(end - start);
    return true;
  }

  const std::string& s_;
  std::size_t pos_ = 0;
};

bool Json::parse(const std::string& text, Json& out, std::string& error) {
  out = Json();
  return Parser(text).document(out, error);
}

namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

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
    r.error = "The DWG readers are not installed in " + dir +
              "/node_modules: run scripts/prepare-test-tools.sh first.";
    return r;
  }
  const std::string node = find_node();
  if (node.empty()) {
    r.error = "node (Node.js 20+) was not found on PATH; it runs the DWG readers.";
    return r;
  }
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
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::string error;
  if (!Json::parse(r.output, r.json, error)) {
    r.error = "the reader's output is not JSON (" + error + "), exit code " +
              std::to_string(r.exit_code) + ": " + r.output.substr(0, 500);
    return r;
  }
  r.ran = true;
  return r;
}

}  // namespace

Report check(const std::string& dwg_path, bool strict) {
  std::vector<std::string> args = {std::string(VELOXA_DWG_CHECK_DIR) + "/dwg-check.mjs"};
  if (strict) args.push_back("--strict");
  args.push_back("--max-items");
  args.push_back("2000");
  args.push_back(dwg_path);
  return run_node(args);
}

Report read_header(const std::string& dwg_path) {
  return run_node({VELOXA_DWG_HEADER_SCRIPT, VELOXA_DWG_CHECK_DIR, dwg_path});
}

std::vector<Polyface> polyfaces(const Report& report, const std::string& reader) {
  std::vector<Polyface> out;
  const Json& items = report.json["readers"][reader]["polyfaceMeshes"]["items"];
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Json& it = items[i];
    Polyface p;
    p.handle = it["handle"].as_string();
    p.vertex_count = static_cast<long>(it["vertexCount"].as_number());
    p.face_count = static_cast<long>(it["faceCount"].as_number());
    p.header_vertex_count = static_cast<long>(it["headerVertexCount"].as_number());
    p.header_face_count = static_cast<long>(it["headerFaceCount"].as_number());
    const Json& box = it["bbox"];
    if (!box.is_null()) {
      p.has_bbox = true;
      for (std::size_t k = 0; k < 3; ++k) {
        p.min[k] = box["min"][k].as_number();
        p.max[k] = box["max"][k].as_number();
      }
    }
    out.push_back(p);
  }
  return out;
}

}  // namespace veloxa::dwgcheck
