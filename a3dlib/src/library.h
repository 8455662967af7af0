// The state behind the 3D library's entries: whether it is initialised, the
// loaded model files with the handles of their entities, and the arrays handed
// out in records that are not yet released.
//
// Handles are numbers, never addresses: the upper 32 bits name the model file
// by a serial number that is never reused while the library stays loaded, the
// lower 32 bits name the entity inside it (1 + its position in the model
// file's entity table). So a handle is checked before anything is touched,
// and a handle of a deleted model file is refused even when a later model
// file reuses its memory.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "A3DSDK.h"
#include "prc/model.h"

namespace a3dlib {

inline constexpr A3DInt32 kVersionMajor = 2;
inline constexpr A3DInt32 kVersionMinor = 0;

// Entity type codes that A3DEntityGetType reports besides the tessellation
// and representation-item codes of the model.
inline constexpr A3DInt32 kTypeModelFile = 301;
inline constexpr A3DInt32 kTypeProductOccurrence = 310;
inline constexpr A3DInt32 kTypePartDefinition = 311;

enum class EntityKind : std::uint8_t {
  ModelFile,
  ProductOccurrence,
  PartDefinition,
  RepresentationItem,
  Tessellation,
  Transformation,
};

// One entity of a model file. `links` is the entity's slice of the model
// file's link table, the handles a Get entry hands out for it:
//   model file: its root occurrences;
//   occurrence: part definition, prototype, external data, location, then
//     its children;
//   part definition: its representation items;
//   representation item: its tessellation, its local coordinate system, its
//     own transformation (coordinate systems), then the items of a set;
//   tessellation, transformation: nothing.
// A null link is an absent reference. Reference coordinate systems and
// transformations (occurrence locations, coordinate systems' placements) are
// entities too.
struct Entity {
  EntityKind kind;
  const void* object;  // the prc::Model, ProductOccurrence, ... it stands for
  std::uint32_t links_first = 0;
  std::uint32_t links_count = 0;
};

inline constexpr std::uint32_t kOccurrencePartLink = 0;
inline constexpr std::uint32_t kOccurrencePrototypeLink = 1;
inline constexpr std::uint32_t kOccurrenceExternalDataLink = 2;
inline constexpr std::uint32_t kOccurrenceLocationLink = 3;
inline constexpr std::uint32_t kOccurrenceFirstChildLink = 4;

inline constexpr std::uint32_t kItemTessellationLink = 0;
inline constexpr std::uint32_t kItemCoordinateSystemLink = 1;
inline constexpr std::uint32_t kItemTransformationLink = 2;
inline constexpr std::uint32_t kItemFirstMemberLink = 3;

// A model that refers to an entity none of its file structures holds.
class InconsistentModel : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ModelFile {
 public:
  // Numbers every entity of `model` and builds the link table. Throws
  // std::length_error when the model has more entities or links than handles
  // and records can count, InconsistentModel when it cannot be walked.
  ModelFile(std::uint32_t serial, std::unique_ptr<prc::Model> model);

  std::uint32_t serial() const { return serial_; }
  A3DEntity* handle() const { return handle_of(0); }
  const std::vector<Entity>& entities() const { return entities_; }
  // The entity behind the lower half of a handle of this model file, or null.
  const Entity* entity(std::uint32_t number) const;
  A3DEntity* const* links(const Entity& entity) const { return links_.data() + entity.links_first; }

 private:
  A3DEntity* handle_of(std::uint32_t index) const;

  std::uint32_t serial_;
  std::unique_ptr<prc::Model> model_;
  std::vector<Entity> entities_;  // entities_[0] is the model file itself
  std::vector<A3DEntity*> links_;
};

// An array handed out in a record, owned by the library until the record is
// released or its model file is deleted.
struct IssuedArray {
  std::uint32_t model_serial;
  std::unique_ptr<A3DUns32[]> data;
};

// All state of one load of the library. The entries lock `mutex` for the
// whole call.
class Library {
 public:
  std::mutex mutex;

  bool initialised() const { return initialised_; }
  void initialise() { initialised_ = true; }
  // Deletes every model file still loaded and frees every issued array.
  void terminate();

  // Registers a loaded model; returns the model file, or throws like
  // ModelFile's constructor (and std::length_error once serial numbers run
  // out).
  const ModelFile& add_model_file(std::unique_ptr<prc::Model> model);
  // Deletes a model file and the arrays issued for it.
  void delete_model_file(const ModelFile& model_file);

  // The entity behind a handle, or null when the handle is null, unknown or of
  // a deleted model file. `model_file` receives the entity's model file.
  const Entity* resolve(const void* handle, const ModelFile** model_file = nullptr) const;

  // Keeps `data` until release_array or the deletion of the model file.
  A3DUns32* issue_array(std::uint32_t model_serial, std::unique_ptr<A3DUns32[]> data);
  // Frees an issued array; false when `data` is not one.
  bool release_array(const A3DUns32* data);

 private:
  bool initialised_ = false;
  std::uint32_t next_serial_ = 1;
  std::unordered_map<std::uint32_t, std::unique_ptr<ModelFile>> model_files_;
  std::unordered_map<const A3DUns32*, IssuedArray> issued_arrays_;
};

Library& library();

}  // namespace a3dlib
