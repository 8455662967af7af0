// Helpers that tests in every folder share: reading whole files, the corpus
// tables, a folder of a test's own, and running a table of cases.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veloxa::test {

// tests/data and its corpus folder.
inline const std::filesystem::path kTestDataDir = VELOXA_TEST_DATA_DIR;
inline const std::filesystem::path kCorpusDir = kTestDataDir / "corpus";

// The whole content of a file. A file that cannot be read is a test failure
// (naming the file and the reason) and reads as empty.
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);
std::string read_text(const std::filesystem::path& path);

// Writes (creates or replaces) a file; a failure is a test failure.
void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
void write_file(const std::filesystem::path& path, std::string_view text);

// One row of a tab-separated table: cells by column name. A column the row
// lacks reads as empty.
class TableRow {
 public:
  explicit TableRow(std::map<std::string, std::string> cells) : cells_(std::move(cells)) {}
  const std::string& operator[](const std::string& column) const;
  // The cell as a whole count, or nothing when it is not one ("unknown", "1 (whole file)").
  std::optional<std::uint64_t> Count(const std::string& column) const;
  // The count a cell starts with ("0 if only ..." reads 0), or nothing.
  std::optional<std::uint64_t> leading_count(const std::string& column) const;

 private:
  std::map<std::string, std::string> cells_;
};

// The rows of a tab-separated table whose first line names the columns;
// lines starting with '#' and empty lines are skipped.
std::vector<TableRow> read_table(const std::filesystem::path& path);

// The corpus MANIFEST.tsv: one row per corpus file (columns file, kind,
// prc_streams, expected_triangle_meshes, expected_triangles, expected_vertices, ...).
std::vector<TableRow> read_corpus_manifest();

// A new empty folder for one test, removed with everything in it at the end
// of its scope. Failing to create it is a test failure.
class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix = "veloxa-test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Runs `check` on every case of a table, each under a trace naming it by its
// `name` member, so that a failure says which case failed.
template <typename Cases, typename Check>
void for_each_case(const Cases& cases, Check check) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    check(c);
  }
}

}  // namespace veloxa::test
