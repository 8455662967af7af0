// Frames one object of the objects region: the data stream and the handle
// stream are built separately, then joined as
//   MS size | type, RL bitsize, own handle, EED, data... | handles... | CRC
// and appended to the sink. The object map entry (handle, offset) is recorded.
#pragma once

#include <cstdint>
#include <vector>

#include "dwg/bit_writer.h"
#include "dwg/sink.h"

namespace dwg {

// Handle reference codes.
enum HandleCode : std::uint8_t {
  kOwnHandle = 0,
  kSoftOwner = 2,
  kHardOwner = 3,
  kSoftPointer = 4,
  kHardPointer = 5,
};

struct MapEntry {
  std::uint64_t handle;
  std::uint64_t offset;
};

// Entity mode: where the entity's owner is found.
enum class EntityMode : unsigned { OwnerHandle = 0, PaperSpace = 1, ModelSpace = 2 };

struct EntityCommon {
  EntityMode mode = EntityMode::ModelSpace;
  std::uint64_t owner = 0;   // for EntityMode::OwnerHandle
  // Neighbours in the owner's entity chain. When they are exactly handle-1 and
  // handle+1 nothing is stored ("no links").
  std::uint64_t prev = 0, next = 0;
  std::uint64_t layer = 0;
  std::int16_t color = 256;
};

class ObjectEncoder {
 public:
  explicit ObjectEncoder(ByteSink& sink) : sink_(sink) {}

  // Starts a non-entity object: type, own handle, no EED, reactor count; its
  // handle stream gets owner, reactors and a null extension dictionary.
  void begin_object(std::uint16_t type, std::uint64_t handle, std::uint64_t owner,
                    std::initializer_list<std::uint64_t> reactors = {});
  // Starts a table record: begin_object plus the name/xref prefix and the null
  // xref block handle.
  void begin_table_record(std::uint16_t type, std::uint64_t handle, std::uint64_t owner,
                          std::string_view name);
  // Starts an entity with the common entity data and handles.
  void begin_entity(std::uint16_t type, std::uint64_t handle, const EntityCommon& common);

  BitWriter& data() { return data_; }
  BitWriter& handles() { return handles_; }

  // Joins the streams, writes the framed object to the sink and records it.
  void finish();

  std::vector<MapEntry>& map() { return map_; }

 private:
  void begin(std::uint16_t type, std::uint64_t handle);

  ByteSink& sink_;
  BitWriter data_;
  BitWriter handles_;
  std::size_t bitsize_pos_ = 0;
  std::uint64_t handle_ = 0;
  std::vector<std::uint8_t> frame_;
  std::vector<MapEntry> map_;
};

}  // namespace dwg
