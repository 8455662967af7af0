#pragma once

#include "bit_reader.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace prc {

// The schema a writer stores at the start of the globals section and of the
// model file: per entity type, a small program that reads the fields added by
// versions newer than this reader. Executing it keeps the reader in step with
// files of newer writers.
class Schema {
 public:
  // The version of the format this reader knows natively; schema blocks for
  // this version or older are skipped because their fields are read natively.
  static constexpr std::uint32_t kReaderVersion = 8137;

  // Reads the count and the definitions.
  static Schema read(BitReader& reader);

  // Runs the definition of `entity_type` (if there is one) on `reader`.
  // Every instruction executed takes one step from `steps_left`, shared by
  // all executions of a section, so hostile definitions cannot run for long.
  void execute(std::uint32_t entity_type, BitReader& reader, std::uint64_t& steps_left) const;

  bool empty() const noexcept { return definitions_.empty(); }
  bool has(std::uint32_t entity_type) const { return definitions_.count(entity_type) != 0; }

 private:
  friend class SchemaRun;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> definitions_;
};

}  // namespace prc
