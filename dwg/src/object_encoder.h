// Frames one object of the objects region: the data is written as it comes,
// the handle references are queued and appended after it, giving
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

// The object map ("handles" section), built as objects are written: pages
// of (handle delta, offset delta) pairs, each at most 2032 bytes including its
// big-endian size, with both running values restarting at 0 on every page,
// and an empty page at the end. Objects must come in ascending handle order.
class ObjectMapWriter {
 public:
  // False when `handle` does not follow the previous one.
  bool add(std::uint64_t handle, std::uint64_t offset);
  // Closes the map and returns its bytes.
  std::vector<std::uint8_t> finish();

 private:
  void flush_page();

  std::vector<std::uint8_t> out_;
  BitWriter page_;
  BitWriter pair_;
  std::uint64_t last_handle_ = 0;
  std::int64_t last_offset_ = 0;
  std::uint64_t previous_ = 0;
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
  // Queues a reference for the handle stream, which follows all data.
  void add_handle(std::uint8_t code, std::uint64_t value) { handles_.push_back(HandleRef{code, value}); }

  // Joins the streams, writes the framed object to the sink and records it
  // in the object map.
  void finish();

  // False when an object was written out of handle order (a fault of the
  // encoder itself).
  bool in_order() const { return in_order_; }
  ObjectMapWriter& map() { return map_; }

 private:
  void begin(std::uint16_t type, std::uint64_t handle);

  // Bytes kept free in front of each object for its MS size (2 or 4 bytes).
  static constexpr std::size_t kSizeRoom = 4;

  ByteSink& sink_;
  BitWriter data_;
  std::vector<HandleRef> handles_;
  std::size_t bitsize_pos_ = 0;
  std::uint64_t handle_ = 0;
  ObjectMapWriter map_;
  bool in_order_ = true;
};

}  // namespace dwg
