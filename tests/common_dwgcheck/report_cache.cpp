#include "report_cache.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <nlohmann/json.hpp>

namespace veloxa::dwgcheck {

namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// FNV-1a over the checker's options and the file's bytes: only a name for the
// entry; a hit is confirmed by comparing the bytes kept beside it.
std::string entry_name(const std::string& how, const std::string& bytes) {
  std::uint64_t h = 14695981039346656037ull;
  auto add = [&h](const std::string& s) {
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    h = (h ^ 0xff) * 1099511628211ull;
  };
  add(how);
  add(bytes);
  char name[40];
  std::snprintf(name, sizeof name, "%016llx-%zu", static_cast<unsigned long long>(h), bytes.size());
  return name;
}

// Writes under a unique name, then renames: tests running in parallel may
// store the same entry at once.
bool write_atomically(const fs::path& path, const std::string& data) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  const fs::path temporary = path.string() + ".tmp" + std::to_string(random());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << data;
    if (!out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(temporary, path, ec);
  if (ec) fs::remove(temporary, ec);
  return true;
}

}  // namespace

ReportCache ReportCache::from_environment() {
  const char* folder = std::getenv("VELOXA_DWG_CHECK_CACHE");
  return ReportCache(folder ? folder : "");
}

std::optional<CachedRun> ReportCache::find(const std::string& how, const std::string& dwg_path) const {
  if (folder_.empty()) return std::nullopt;
  const auto bytes = read_bytes(dwg_path);
  if (!bytes) return std::nullopt;
  const fs::path entry = fs::path(folder_) / entry_name(how, *bytes);
  const auto kept_bytes = read_bytes(entry.string() + ".dwg");
  const auto kept_report = read_bytes(entry.string() + ".json");
  if (!kept_bytes || !kept_report || *kept_bytes != *bytes) return std::nullopt;
  const auto json = nlohmann::json::parse(*kept_report, nullptr, false);
  if (json.is_discarded() || !json.contains("exit_code") || !json.contains("output")) return std::nullopt;
  return CachedRun{json["exit_code"].get<int>(), json["output"].get<std::string>()};
}

void ReportCache::store(const std::string& how, const std::string& dwg_path, const CachedRun& run) const {
  if (folder_.empty()) return;
  const auto bytes = read_bytes(dwg_path);
  if (!bytes) return;
  std::error_code ec;
  fs::create_directories(folder_, ec);
  const fs::path entry = fs::path(folder_) / entry_name(how, *bytes);
  // The bytes first: an entry counts only once its report is there too.
  if (!write_atomically(entry.string() + ".dwg", *bytes)) return;
  write_atomically(entry.string() + ".json",
                   nlohmann::json{{"exit_code", run.exit_code}, {"output", run.output}}.dump());
}

}  // namespace veloxa::dwgcheck
