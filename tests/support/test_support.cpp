/*
 * Shared test helpers: whole-file reading and writing that report failures through gtest,
 * tab-separated tables read into rows keyed by header names, and a temporary folder that lives as
 * long as its owner.
 */
#include "test_support.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace veloxa::test {

namespace {

// On failure, out is left untouched; both callers pass an empty string, so an unreadable file
// reads as empty.
bool read_into(const std::filesystem::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path.string() << ": " << std::strerror(errno);
    return false;
  }
  std::ostringstream data;
  data << in.rdbuf();
  out = std::move(data).str();
  return true;
}

void write(const std::filesystem::path& path, const char* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
  // Closing before the check makes a failed final flush count as a write failure too.
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << path.string() << ": " << std::strerror(errno);
}

// Counts leading ASCII digits. With whole set, the cell must be only digits: "12" gives 12, while
// "12 rows" and "" give nothing. Without it, "12 rows" gives 12.
std::optional<std::uint64_t> count_prefix(const std::string& cell, bool whole) {
  std::size_t digits = 0;
  while (digits < cell.size() && cell[digits] >= '0' && cell[digits] <= '9') ++digits;
  if (digits == 0 || (whole && digits != cell.size())) return std::nullopt;
  return std::stoull(cell.substr(0, digits));
}

}  // namespace

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::string text;
  read_into(path, text);
  return {text.begin(), text.end()};
}

std::string read_text(const std::filesystem::path& path) {
  std::string text;
  read_into(path, text);
  return text;
}

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  write(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void write_file(const std::filesystem::path& path, std::string_view text) {
  write(path, text.data(), text.size());
}

const std::string& TableRow::operator[](const std::string& column) const {
  // A static empty string keeps the returned reference valid for a missing column.
  static const std::string kEmpty;
  const auto found = cells_.find(column);
  return found == cells_.end() ? kEmpty : found->second;
}

std::optional<std::uint64_t> TableRow::Count(const std::string& column) const {
  return count_prefix((*this)[column], true);
}

std::optional<std::uint64_t> TableRow::leading_count(const std::string& column) const {
  return count_prefix((*this)[column], false);
}

std::vector<TableRow> read_table(const std::filesystem::path& path) {
  std::istringstream in(read_text(path));
  std::vector<std::string> header;
  std::vector<TableRow> rows;
  for (std::string line; std::getline(in, line);) {
    // Drops a trailing carriage return so files with CRLF line endings give the same cells.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    std::istringstream cells_of(line);
    // Splitting on tabs with getline yields no cell after a final tab, so "a\tb\t" gives two
    // cells.
    for (std::string cell; std::getline(cells_of, cell, '\t');) cells.push_back(cell);
    // The first line that is neither empty nor a comment becomes the header.
    if (header.empty()) {
      header = std::move(cells);
      continue;
    }
    std::map<std::string, std::string> row;
    // Cells beyond the header are dropped. Columns a short row lacks stay absent and read as
    // empty.
    for (std::size_t i = 0; i < header.size() && i < cells.size(); ++i) row[header[i]] = cells[i];
    rows.emplace_back(std::move(row));
  }
  return rows;
}

std::vector<TableRow> read_corpus_manifest() {
  return read_table(kCorpusDir / "MANIFEST.tsv");
}

TempFolder::TempFolder(std::string_view prefix) {
  // mkdtemp replaces the trailing XXXXXX in place, so pattern holds the created path on success.
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    ADD_FAILURE() << "cannot create a folder like " << pattern << ": " << std::strerror(errno);
  else
    path_ = pattern;
}

TempFolder::~TempFolder() {
  // path_ stays empty when creation failed, so nothing is removed.
  if (path_.empty()) return;
  std::error_code ignored;
  // Sub-folders a test made read-only must not keep their files.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
    if (it->is_directory(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ignored);
  // Errors are ignored so that cleanup never throws from the destructor.
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace veloxa::test
