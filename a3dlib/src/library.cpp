/*
 * Numbers the entities of each loaded model, links them through one shared table, and keeps the
 * library's registry of model files and issued arrays. The ModelFile constructor numbers every
 * entity first and only then fills each entity's slice of the link table, so links may point
 * across file structures. resolve splits a handle back into serial and entity number and checks
 * both before anything is read. Deleting a model file drops its issued arrays before the file
 * itself.
 */
#include "library.h"

#include <limits>

namespace a3dlib {

// Handles are pointer-sized integers; handle_of and resolve shift the serial by 32 bits, which
// needs 64-bit pointers.
static_assert(sizeof(std::uintptr_t) == 8, "handles carry a serial number and an entity number in 64 bits");

namespace {

// At most 2^32 - 2 entities keeps the largest number, position plus one, below the 32-bit maximum
// and never 0.
constexpr std::uint32_t kMaxEntities = std::numeric_limits<std::uint32_t>::max() - 1;
constexpr std::size_t kMaxLinks = std::numeric_limits<std::uint32_t>::max();

}  // namespace

ModelFile::ModelFile(std::uint32_t serial, std::unique_ptr<prc::Model> model)
    : serial_(serial), model_(std::move(model)) {
  const prc::Model& m = *model_;

  // A coordinate system's own transformation is an entity of its own.
  auto transformations = [](const prc::FileStructure& fs) {
    std::size_t n = fs.locations.size() + fs.coordinate_systems.size();
    // Only sizes the reservation; a bool adds 0 or 1, so only coordinate-system items count here.
    for (const auto& item : fs.items) n += item->type == prc::type::kCoordinateSystem;
    return n;
  };
  std::size_t count = 1;
  for (const auto& fs : m.file_structures)
    count += fs->occurrences.size() + fs->parts.size() + fs->items.size() + fs->coordinate_systems.size() +
             fs->tessellations.size() + fs->computed_tessellations.size() + transformations(*fs);
  // Thrown inside guarded through add_model_file, so an oversized model becomes the too-large
  // status.
  if (count > kMaxEntities) throw std::length_error("too many entities for 32-bit entity numbers");
  entities_.reserve(count);

  // Entity numbers first, so that links can name entities of any file structure.
  std::unordered_map<const void*, std::uint32_t> number_of;
  number_of.reserve(count);
  // The number is recorded before push_back, so it equals the index; emplace keeps the first
  // number if an object repeats.
  auto add = [&](EntityKind kind, const void* object) {
    number_of.emplace(object, static_cast<std::uint32_t>(entities_.size()));
    entities_.push_back(Entity{kind, object});
  };
  add(EntityKind::ModelFile, &m);
  for (const auto& fs : m.file_structures) {
    for (const prc::ProductOccurrence& o : fs->occurrences) add(EntityKind::ProductOccurrence, &o);
    for (const prc::PartDefinition& p : fs->parts) add(EntityKind::PartDefinition, &p);
    for (const auto& item : fs->items) add(EntityKind::RepresentationItem, item.get());
    for (const auto& system : fs->coordinate_systems) add(EntityKind::RepresentationItem, system.get());
    for (const prc::Tessellation& t : fs->tessellations) add(EntityKind::Tessellation, &t);
    for (const auto& t : fs->computed_tessellations) add(EntityKind::Tessellation, t.get());
    for (const auto& location : fs->locations) add(EntityKind::Transformation, location.get());
    // Each coordinate-system item's embedded transformation becomes its own entity, keyed by its
    // address, so link(&item.transformation) finds it.
    for (const auto* items : {&fs->items, &fs->coordinate_systems})
      for (const auto& item : *items)
        if (item->type == prc::type::kCoordinateSystem) add(EntityKind::Transformation, &item->transformation);
  }

  // Null stays null as an absent reference; an unnumbered object throws InconsistentModel, which
  // the load entry reports as an invalid file.
  auto link = [&](const void* object) -> A3DEntity* {
    if (object == nullptr) return nullptr;
    const auto found = number_of.find(object);
    if (found == number_of.end()) throw InconsistentModel("the model refers to an entity it does not hold");
    return handle_of(found->second);
  };
  // Every count and position of the link table fits 32 bits.
  std::size_t link_count = m.roots.size();
  // Mirrors the pushes below: an occurrence takes four fixed links plus children, an item three
  // plus members, a part one per item.
  for (const auto& fs : m.file_structures) {
    for (const prc::ProductOccurrence& o : fs->occurrences) link_count += kOccurrenceFirstChildLink + o.children.size();
    for (const prc::PartDefinition& p : fs->parts) link_count += p.items.size();
    for (const auto* items : {&fs->items, &fs->coordinate_systems})
      for (const auto& item : *items) link_count += kItemFirstMemberLink + item->items.size();
  }
  if (link_count > kMaxLinks) throw std::length_error("too many references for 32-bit counts");
  links_.reserve(link_count);

  // Entities go in number order, so each slice of links_ starts where the previous ended; an
  // occurrence with two children gets six links from links_first.
  for (Entity& entity : entities_) {
    entity.links_first = static_cast<std::uint32_t>(links_.size());
    switch (entity.kind) {
      case EntityKind::ModelFile:
        for (const prc::RootOccurrence& root : m.roots) links_.push_back(link(root.occurrence));
        break;
      case EntityKind::ProductOccurrence: {
        const auto& o = *static_cast<const prc::ProductOccurrence*>(entity.object);
        links_.push_back(link(o.part));
        links_.push_back(link(o.prototype));
        links_.push_back(link(o.external_data));
        links_.push_back(link(o.location));
        for (const prc::ProductOccurrence* child : o.children) links_.push_back(link(child));
        break;
      }
      case EntityKind::PartDefinition:
        for (const prc::RepresentationItem* item : static_cast<const prc::PartDefinition*>(entity.object)->items)
          links_.push_back(link(item));
        break;
      case EntityKind::RepresentationItem: {
        const auto& item = *static_cast<const prc::RepresentationItem*>(entity.object);
        links_.push_back(link(item.tessellation));
        links_.push_back(link(item.coordinate_system));
        // Pushed even when null, so members start at kItemFirstMemberLink for every item.
        links_.push_back(item.type == prc::type::kCoordinateSystem ? link(&item.transformation) : nullptr);
        for (const prc::RepresentationItem* member : item.items) links_.push_back(link(member));
        break;
      }
      case EntityKind::Tessellation:
      case EntityKind::Transformation:
        break;
    }
    entity.links_count = static_cast<std::uint32_t>(links_.size() - entity.links_first);
  }
}

const Entity* ModelFile::entity(std::uint32_t number) const {
  // Number 0 is never handed out; number k is entities_[k - 1], so the model file's handle carries
  // 1.
  if (number == 0 || number > entities_.size()) return nullptr;
  return &entities_[number - 1];
}

A3DEntity* ModelFile::handle_of(std::uint32_t index) const {
  // Serial 3, index 5 gives 0x0000000300000006.
  const std::uintptr_t value = (static_cast<std::uintptr_t>(serial_) << 32) | (static_cast<std::uintptr_t>(index) + 1);
  return reinterpret_cast<A3DEntity*>(value);
}

void Library::terminate() {
  issued_arrays_.clear();
  model_files_.clear();
  initialised_ = false;
}

const ModelFile& Library::add_model_file(std::unique_ptr<prc::Model> model) {
  // Serial 0 is never used: after the last serial the counter wraps to 0 and every later load
  // throws.
  if (next_serial_ == 0) throw std::length_error("model file serial numbers exhausted");
  auto file = std::make_unique<ModelFile>(next_serial_, std::move(model));
  const ModelFile& added = *model_files_.emplace(next_serial_, std::move(file)).first->second;
  ++next_serial_;  // wraps to 0 after the last serial, which stops further loads
  return added;
}

void Library::delete_model_file(const ModelFile& model_file) {
  // Copied first: model_file is owned by model_files_, so erasing the entry destroys it.
  const std::uint32_t serial = model_file.serial();
  std::erase_if(issued_arrays_, [serial](const auto& entry) { return entry.second.model_serial == serial; });
  model_files_.erase(serial);
}

const Entity* Library::resolve(const void* handle, const ModelFile** model_file) const {
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  // A null handle has serial 0, which is never registered, so it resolves to null.
  const auto serial = static_cast<std::uint32_t>(value >> 32);
  const auto found = model_files_.find(serial);
  if (found == model_files_.end()) return nullptr;
  const Entity* entity = found->second->entity(static_cast<std::uint32_t>(value));
  if (entity != nullptr && model_file != nullptr) *model_file = found->second.get();
  return entity;
}

A3DUns32* Library::issue_array(std::uint32_t model_serial, std::unique_ptr<A3DUns32[]> data) {
  A3DUns32* pointer = data.get();
  issued_arrays_.emplace(pointer, IssuedArray{model_serial, std::move(data)});
  return pointer;
}

bool Library::release_array(const A3DUns32* data) {
  // A pointer never issued, or already released, erases nothing and gives false.
  return issued_arrays_.erase(data) == 1;
}

Library& library() {
  // Destroyed when the library is unloaded, with every model file still loaded.
  static Library instance;
  return instance;
}

}  // namespace a3dlib
