/*
 * Keeps the one script that the scripted 3D library's entries play and check against. A
 * function-local State holds the Script, the set of handles given out, and a stack of records
 * filled by Get entries. Builders on Script create entities in a deque, so each entity's address
 * serves as its handle and stays put until reset. Each handle-taking entry resolves its handle
 * first, noting a problem for unknown, wrong-kind or no-model-loaded use. It then fails as
 * scripted or fills the caller's record, logging the call when record_calls is set. All Get
 * entries share one template that checks last-filled, first-released order and poisons and frees
 * copied arrays on release; library_unloaded checks that nothing is left initialised, held or
 * loaded.
 */
#include "scripted_a3d.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unordered_set>

namespace scripted_a3d {
namespace {

// Status of every failure path here; the only other non-success value returned is a scripted
// initialize_status.
constexpr A3DStatus kFailure = 1;
// Byte written over a released record and its copied arrays, so reads after release see a fixed
// pattern rather than the old values.
constexpr unsigned char kPoison = 0xA5;

// A record filled by a Get and not yet released, with the memory the Get put into it.
struct HeldRecord {
  // Address of the caller's record; a release matches on this together with the entry name.
  const void* record;
  const char* entry;  // one of this file's entry name literals
  // Array allocated by copy() for this fill, or null when the Get copied nothing or its vector was
  // empty; freed at release or reset.
  void* memory;
  std::size_t memory_size;
};

// Everything the library keeps; the single instance in state() survives every load and unload of
// the scripted library.
struct State {
  Script script;
  // Addresses of entities made by new_entity; the shared empty model file is not in here, so
  // resolve checks it separately.
  std::unordered_set<const void*> handles;
  std::vector<HeldRecord> held;  // in filling order; releases must come in reverse
  // Model file handed out by a load when the script lists none; it has no children, so a Get on it
  // reports zero occurrences.
  Entity empty_model_file;
};

// Constructed on first call; reset() reassigns its members instead of destroying it.
State& state() {
  static State instance;
  return instance;
}

// Problems are collected rather than thrown, so the entry still returns normally and a test checks
// them after the run.
void problem(const std::string& text) {
  state().script.problems.push_back(text);
}

// Each Call is tagged with the current library_loads count; major and minor are passed only by
// A3DDllInitialize. With record_calls false nothing is logged, though problems are still noted.
void log(const char* entry, const Entity* entity, bool release, A3DStatus status, A3DInt32 major = 0,
         A3DInt32 minor = 0) {
  Script& s = state().script;
  if (!s.record_calls) return;
  s.calls.push_back(Call{entry, entity ? entity->name : std::string(), release, status, s.library_loads, major, minor});
}

// std::deque::emplace_back keeps existing elements at their addresses, so handles given out
// earlier stay valid as more entities are built.
Entity* new_entity(Kind kind, const std::string& name) {
  Entity& entity = state().script.entities.emplace_back();
  entity.kind = kind;
  entity.name = name;
  state().handles.insert(&entity);
  return &entity;
}

// True while any load has not been matched by a delete, the empty model file included; resolve,
// terminate, delete and unload use it to spot work done with nothing loaded or left loaded.
bool any_model_file_live() {
  for (const Entity& entity : state().script.entities)
    if (entity.kind == Kind::ModelFile && entity.live > 0) return true;
  return state().empty_model_file.live > 0;
}

// The entity behind a handle the plug-in passes to an entry, or null after
// noting why it is not acceptable.
Entity* resolve(const char* entry, const void* handle, Kind kind) {
  Script& s = state().script;
  // A call before initialisation is only noted; the handle is still resolved so the entry can go
  // on.
  if (!s.initialised) problem(std::string(entry) + ": called while the library is not initialised");
  // A handle is known only if new_entity gave it out since the last reset, or if it is the empty
  // model file.
  const bool known = state().handles.count(handle) != 0 || handle == &state().empty_model_file;
  if (!known) {
    problem(std::string(entry) + ": unknown handle");
    return nullptr;
  }
  // The const is removed only after the address was found among known handles, so it points at a
  // live Entity.
  Entity* entity = const_cast<Entity*>(static_cast<const Entity*>(handle));
  if (entity->kind != kind) {
    problem(std::string(entry) + ": handle of the wrong kind (" + entity->name + ")");
    return nullptr;
  }
  // Noted but not fatal: the entity is still returned and the entry proceeds.
  if (!any_model_file_live()) problem(std::string(entry) + ": " + entity->name + " used with no model file loaded");
  return entity;
}

// Copies a vector into fresh malloc memory and reports it through memory and size for the
// HeldRecord. An empty vector gives a null pointer and size zero, so the record gets a zero count
// and a null array. Example: three Entity pointers on a 64-bit build give size 24.
template <typename T>
T* copy(const std::vector<T>& values, void*& memory, std::size_t& size) {
  size = values.size() * sizeof(T);
  memory = size ? std::malloc(size) : nullptr;
  if (size) std::memcpy(memory, values.data(), size);
  return static_cast<T*>(memory);
}

// The common part of the Get entries: the release form, the checks of the
// record on the way in, a scripted failure, and the bookkeeping of held records.
template <typename Record, typename Fill>
A3DStatus get(const char* entry, Kind kind, A3DUns16 size_value, const void* handle, Record* record, Fill fill) {
  State& st = state();
  // A null record is refused before anything is held or logged.
  if (record == nullptr) {
    problem(std::string(entry) + ": null record");
    return kFailure;
  }
  // A null handle is the release form and must name the last record filled, by the same entry.
  // Example: fill A then B with A3DTessBaseGet. Releasing A first finds A held but not on top and
  // reports out of order; releasing a record never filled reports that it holds nothing.
  if (handle == nullptr) {
    if (st.held.empty() || st.held.back().record != record || std::strcmp(st.held.back().entry, entry) != 0) {
      bool held = false;
      for (const HeldRecord& h : st.held) held |= h.record == record && std::strcmp(h.entry, entry) == 0;
      problem(std::string(entry) +
              (held ? ": record released out of order" : ": release of a record that holds nothing"));
      log(entry, nullptr, true, kFailure);
      return kFailure;
    }
    HeldRecord h = st.held.back();
    st.held.pop_back();
    st.script.held_records = st.held.size();
    // Poisoned before being freed, so without a sanitizer a pointer the plug-in kept into the
    // array reads the pattern until the memory is reused.
    if (h.memory) {
      std::memset(h.memory, kPoison, h.memory_size);
      std::free(h.memory);
    }
    // The whole record is poisoned too, so counts and pointers read after release are no longer
    // the filled values.
    std::memset(static_cast<void*>(record), kPoison, sizeof(Record));
    log(entry, nullptr, true, A3D_SUCCESS);
    return A3D_SUCCESS;
  }

  // Handle checks come first, so a bad handle fails without the record being inspected or held.
  Entity* entity = resolve(entry, handle, kind);
  if (entity == nullptr) {
    log(entry, nullptr, false, kFailure);
    return kFailure;
  }
  // A wrong size value is only noted; the Get still fills the record.
  if (record->m_usStructSize != size_value)
    problem(std::string(entry) + ": size value " + std::to_string(record->m_usStructSize) + " instead of " +
            std::to_string(size_value));
  const auto* bytes = reinterpret_cast<const unsigned char*>(record);
  // Every byte after the first sizeof(A3DUns16) bytes must be zero; only the first non-zero byte
  // is reported.
  for (std::size_t i = sizeof(A3DUns16); i < sizeof(Record); ++i) {
    if (bytes[i] != 0) {
      problem(std::string(entry) + ": record not zeroed at byte " + std::to_string(i));
      break;
    }
  }
  // A record already held is reported once for each time it is held and is then pushed again, so
  // it needs that many releases.
  for (const HeldRecord& h : st.held)
    if (h.record == record) problem(std::string(entry) + ": record filled again before its release");
  // A scripted failure leaves the record untouched and not held, so a release after it reports a
  // record that holds nothing.
  if (entity->failing.count(entry)) {
    log(entry, entity, false, kFailure);
    return kFailure;
  }
  HeldRecord h{record, entry, nullptr, 0};
  // The fill may set memory and size through copy(); they go into the HeldRecord pushed next, so
  // the matching release can poison and free them.
  fill(*entity, *record, h.memory, h.memory_size);
  st.held.push_back(h);
  st.script.held_records = st.held.size();
  log(entry, entity, false, A3D_SUCCESS);
  return A3D_SUCCESS;
}

}  // namespace

// The roots become the model file's children, which A3DAsmModelFileGet returns as its occurrences.
Entity* Script::model_file(const std::string& name, std::vector<Entity*> roots) {
  Entity* e = new_entity(Kind::ModelFile, name);
  e->children = std::move(roots);
  return e;
}

Entity* Script::occurrence(const std::string& name) {
  return new_entity(Kind::Occurrence, name);
}

Entity* Script::part_definition(const std::string& name, std::vector<Entity*> items) {
  Entity* e = new_entity(Kind::PartDefinition, name);
  e->children = std::move(items);
  return e;
}

// Items start with type 237; set and coordinate_system build on this and overwrite the type.
Entity* Script::item(const std::string& name, Entity* tessellation) {
  Entity* e = new_entity(Kind::Item, name);
  e->tessellation = tessellation;
  e->type = 237;
  return e;
}

Entity* Script::set(const std::string& name, std::vector<Entity*> members, Entity* tessellation) {
  Entity* e = item(name, tessellation);
  e->type = kA3DTypeRiSet;
  e->children = std::move(members);
  return e;
}

Entity* Script::coordinate_system(const std::string& name, Entity* transformation) {
  // A coordinate system is an item without a tessellation; A3DRiCoordinateSystemGet returns its
  // transformation.
  Entity* e = item(name, nullptr);
  e->type = kA3DTypeRiCoordinateSystem;
  e->transformation = transformation;
  return e;
}

// The count is not checked here; A3DMiscCartesianTransformationGet reports a problem and leaves
// the record unfilled unless there are exactly 12 values.
Entity* Script::cartesian(const std::string& name, std::vector<A3DDouble> origin_x_y_scale, A3DUns8 behaviour) {
  Entity* e = new_entity(Kind::Transformation, name);
  e->type = kA3DTypeMiscCartesianTransformation;
  e->coords = std::move(origin_x_y_scale);
  e->behaviour = behaviour;
  return e;
}

// The Get fills the record only when exactly 16 coefficients were given.
Entity* Script::general(const std::string& name, std::vector<A3DDouble> coefficients) {
  Entity* e = new_entity(Kind::Transformation, name);
  e->type = kA3DTypeMiscGeneralTransformation;
  e->coords = std::move(coefficients);
  return e;
}

Entity* Script::tessellation(const std::string& name, std::vector<A3DDouble> coords, std::vector<A3DUns32> indices,
                             A3DInt32 type) {
  Entity* e = new_entity(Kind::Tessellation, name);
  e->coords = std::move(coords);
  e->indices = std::move(indices);
  e->type = type;
  return e;
}

// A linear scan that keeps log order; an entry never called gives an empty vector.
std::vector<Call> Script::calls_of(const std::string& entry) const {
  std::vector<Call> found;
  for (const Call& call : calls)
    if (call.entry == entry) found.push_back(call);
  return found;
}

Script& the_script() {
  return state().script;
}

// Held arrays are freed without poisoning. Only the two library flags survive; the call log,
// problems, load count, model-file cursor and all entities are dropped, and the empty model file
// is rebuilt with no loads.
void reset() {
  State& st = state();
  const bool loaded = st.script.library_loaded;
  const bool initialised = st.script.initialised;
  for (HeldRecord& h : st.held) std::free(h.memory);
  st.held.clear();
  st.handles.clear();
  st.empty_model_file = Entity{};
  st.empty_model_file.name = "empty model file";
  st.script = Script{};
  st.script.library_loaded = loaded;
  st.script.initialised = initialised;
}

// Called from the library's load hook; loads are counted from 1, and each one starts uninitialised
// even if the previous load was never terminated.
void library_loaded() {
  Script& s = state().script;
  ++s.library_loads;
  s.library_loaded = true;
  s.initialised = false;
}

// Each missing step of a clean unload (terminate, release every record, delete every model file)
// is a separate problem.
void library_unloaded() {
  Script& s = state().script;
  if (s.initialised) problem("library unloaded without being terminated");
  if (!state().held.empty()) problem("library unloaded while records are held");
  if (any_model_file_live()) problem("library unloaded while a model file is loaded");
  s.library_loaded = false;
  s.initialised = false;
}

// Every export the plug-in is not meant to call lands here and fails.
A3DStatus unexpected(const char* entry) {
  problem(std::string(entry) + ": unexpected call");
  log(entry, nullptr, false, kFailure);
  return kFailure;
}

// With writes_version false the outputs keep whatever the caller put there; the call succeeds
// either way.
A3DStatus dll_get_version(A3DInt32* major, A3DInt32* minor) {
  Script& s = state().script;
  if (s.writes_version) {
    *major = s.major;
    *minor = s.minor;
  }
  log("A3DDllGetVersion", nullptr, false, A3D_SUCCESS);
  return A3D_SUCCESS;
}

// Only a success status marks the library initialised; any other scripted status is returned
// unchanged, and the arguments are logged either way.
A3DStatus dll_initialize(A3DInt32 major, A3DInt32 minor) {
  Script& s = state().script;
  if (s.initialised) problem("A3DDllInitialize: library already initialised");
  if (s.initialize_status == A3D_SUCCESS) s.initialised = true;
  log("A3DDllInitialize", nullptr, false, s.initialize_status, major, minor);
  return s.initialize_status;
}

// Problems are noted, but the library is always marked terminated and success is returned.
A3DStatus dll_terminate() {
  Script& s = state().script;
  if (!s.initialised) problem("A3DDllTerminate: library not initialised");
  if (!state().held.empty()) problem("A3DDllTerminate: records still held");
  if (any_model_file_live()) problem("A3DDllTerminate: a model file is still loaded");
  s.initialised = false;
  log("A3DDllTerminate", nullptr, false, A3D_SUCCESS);
  return A3D_SUCCESS;
}

A3DStatus entity_get_type(const A3DEntity* handle, A3DInt32* type) {
  // Tessellations, items and transformations are asked about their type.
  Kind kind = Kind::Tessellation;
  // The expected kind is taken from the entity only when it is an item or a transformation.
  // Anything else is checked as a tessellation, so a model file handle reports the wrong kind.
  if (state().handles.count(handle) != 0) {
    const Kind actual = static_cast<const Entity*>(handle)->kind;
    if (actual == Kind::Item || actual == Kind::Transformation) kind = actual;
  }
  Entity* entity = resolve("A3DEntityGetType", handle, kind);
  A3DStatus status = kFailure;
  // An entity whose failing set holds A3DEntityGetType fails without writing the type.
  if (entity != nullptr && !entity->failing.count("A3DEntityGetType")) {
    *type = entity->type;
    status = A3D_SUCCESS;
  }
  log("A3DEntityGetType", entity, false, status);
  return status;
}

A3DStatus model_file_load_from_file(const char* path, const A3DRWParamsLoadData* params, A3DAsmModelFile** model_file) {
  State& st = state();
  Script& s = st.script;
  if (!s.initialised) problem("A3DAsmModelFileLoadFromFile: called while the library is not initialised");
  if (params != nullptr) problem("A3DAsmModelFileLoadFromFile: load parameters given");
  if (model_file == nullptr || *model_file != nullptr) problem("A3DAsmModelFileLoadFromFile: handle not set to null");
  // The path and the file's bytes at load time are kept before the failure check, so a failed load
  // is still observed. A null path is kept as empty and reads no bytes.
  s.loaded_paths.emplace_back(path ? path : "");
  std::ifstream file(path ? path : "", std::ios::binary);
  s.loaded_contents.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  // A null output pointer fails the same way as a scripted failure, after the problem above has
  // been noted.
  if (s.load_fails || model_file == nullptr) {
    log("A3DAsmModelFileLoadFromFile", nullptr, false, kFailure);
    return kFailure;
  }
  Entity* model = &st.empty_model_file;
  // Loads take model_files in order and repeat the last one: with two listed, loads 1, 2 and 3
  // give the first, second and second. With none listed, every load gives the empty model file.
  if (!s.model_files.empty()) model = s.model_files[std::min(s.next_model_file, s.model_files.size() - 1)];
  ++s.next_model_file;
  // Each load adds one to live and each A3DAsmModelFileDelete takes one away.
  ++model->live;
  *model_file = model;
  log("A3DAsmModelFileLoadFromFile", model, false, A3D_SUCCESS);
  return A3D_SUCCESS;
}

A3DStatus model_file_delete(A3DAsmModelFile* handle) {
  Entity* model = resolve("A3DAsmModelFileDelete", handle, Kind::ModelFile);
  // Deleting more often than loading, or passing a handle that resolve refused, fails without
  // changing live.
  if (model == nullptr || model->live == 0) {
    problem("A3DAsmModelFileDelete: model file not loaded");
    log("A3DAsmModelFileDelete", model, false, kFailure);
    return kFailure;
  }
  // Held records are noted, but the delete still goes ahead.
  if (!state().held.empty()) problem("A3DAsmModelFileDelete: records still held");
  --model->live;
  log("A3DAsmModelFileDelete", model, false, A3D_SUCCESS);
  return A3D_SUCCESS;
}

A3DStatus model_file_get(const A3DAsmModelFile* handle, A3DAsmModelFileData* data) {
  return get("A3DAsmModelFileGet", Kind::ModelFile, kA3DAsmModelFileDataSize, handle, data,
             [](Entity& e, A3DAsmModelFileData& d, void*& memory, std::size_t& size) {
               // The children are copied into held memory, so the plug-in's occurrence array
               // becomes poisoned and freed at its release.
               d.m_uiPOccurrencesSize = static_cast<A3DUns32>(e.children.size());
               d.m_ppPOccurrences = reinterpret_cast<A3DAsmProductOccurrence**>(copy(e.children, memory, size));
             });
}

A3DStatus product_occurrence_get(const A3DAsmProductOccurrence* handle, A3DAsmProductOccurrenceData* data) {
  return get("A3DAsmProductOccurrenceGet", Kind::Occurrence, kA3DAsmProductOccurrenceDataSize, handle, data,
             [](Entity& e, A3DAsmProductOccurrenceData& d, void*& memory, std::size_t& size) {
               d.m_uiPOccurrencesSize = static_cast<A3DUns32>(e.children.size());
               d.m_ppPOccurrences = reinterpret_cast<A3DAsmProductOccurrence**>(copy(e.children, memory, size));
               // These pointers refer to scripted entities rather than held memory, so they stay
               // valid after release until reset.
               d.m_pPart = e.part;
               d.m_pPrototype = e.prototype;
               d.m_pExternalData = e.external;
               d.m_pLocation = e.location;
             });
}

A3DStatus part_definition_get(const A3DAsmPartDefinition* handle, A3DAsmPartDefinitionData* data) {
  return get("A3DAsmPartDefinitionGet", Kind::PartDefinition, kA3DAsmPartDefinitionDataSize, handle, data,
             [](Entity& e, A3DAsmPartDefinitionData& d, void*& memory, std::size_t& size) {
               d.m_uiRepItemsSize = static_cast<A3DUns32>(e.children.size());
               d.m_ppRepItems = reinterpret_cast<A3DRiRepresentationItem**>(copy(e.children, memory, size));
             });
}

A3DStatus representation_item_get(const A3DRiRepresentationItem* handle, A3DRiRepresentationItemData* data) {
  return get("A3DRiRepresentationItemGet", Kind::Item, kA3DRiRepresentationItemDataSize, handle, data,
             [](Entity& e, A3DRiRepresentationItemData& d, void*&, std::size_t&) {
               // Nothing is copied: both pointers are the entities themselves, null when the
               // script set none.
               d.m_pTessBase = e.tessellation;
               d.m_pCoordinateSystem = e.coordinate_system;
             });
}

A3DStatus ri_set_get(const A3DRiSet* handle, A3DRiSetData* data) {
  return get("A3DRiSetGet", Kind::Item, kA3DRiSetDataSize, handle, data,
             [](Entity& e, A3DRiSetData& d, void*& memory, std::size_t& size) {
               // A set is an item, so any item handle passes resolve; a non-set is noted but is
               // still filled from its children.
               if (e.type != kA3DTypeRiSet) problem("A3DRiSetGet: " + e.name + " is not a set");
               d.m_uiRepItemsSize = static_cast<A3DUns32>(e.children.size());
               d.m_ppRepItems = reinterpret_cast<A3DRiRepresentationItem**>(copy(e.children, memory, size));
             });
}

A3DStatus ri_coordinate_system_get(const A3DRiCoordinateSystem* handle, A3DRiCoordinateSystemData* data) {
  return get("A3DRiCoordinateSystemGet", Kind::Item, kA3DRiCoordinateSystemDataSize, handle, data,
             [](Entity& e, A3DRiCoordinateSystemData& d, void*&, std::size_t&) {
               // A non-coordinate-system item is noted and still filled with its transformation,
               // which is null for plain items.
               if (e.type != kA3DTypeRiCoordinateSystem) problem("A3DRiCoordinateSystemGet: " + e.name + " is not one");
               d.m_pTransformation = e.transformation;
             });
}

A3DStatus cartesian_transformation_get(const A3DMiscCartesianTransformation* handle,
                                       A3DMiscCartesianTransformationData* data) {
  return get("A3DMiscCartesianTransformationGet", Kind::Transformation, kA3DMiscCartesianTransformationDataSize, handle,
             data, [](Entity& e, A3DMiscCartesianTransformationData& d, void*&, std::size_t&) {
               // On a type or count mismatch the record stays zeroed, but the Get still succeeds
               // and holds it, so it still needs a release.
               if (e.type != kA3DTypeMiscCartesianTransformation || e.coords.size() != 12) {
                 problem("A3DMiscCartesianTransformationGet: " + e.name + " is not a Cartesian transformation");
                 return;
               }
               // Example: values 0,0,0, 1,0,0, 0,1,0, 2,2,2 give origin (0,0,0), X (1,0,0), Y
               // (0,1,0) and scale (2,2,2).
               const A3DDouble* v = e.coords.data();
               d.m_ucBehaviour = e.behaviour;
               d.m_sOrigin = {v[0], v[1], v[2]};
               d.m_sXVector = {v[3], v[4], v[5]};
               d.m_sYVector = {v[6], v[7], v[8]};
               d.m_sScale = {v[9], v[10], v[11]};
             });
}

A3DStatus general_transformation_get(const A3DMiscGeneralTransformation* handle,
                                     A3DMiscGeneralTransformationData* data) {
  return get("A3DMiscGeneralTransformationGet", Kind::Transformation, kA3DMiscGeneralTransformationDataSize, handle,
             data, [](Entity& e, A3DMiscGeneralTransformationData& d, void*&, std::size_t&) {
               // As in the Cartesian case, a mismatch leaves the record zeroed yet held.
               if (e.type != kA3DTypeMiscGeneralTransformation || e.coords.size() != 16) {
                 problem("A3DMiscGeneralTransformationGet: " + e.name + " is not a general transformation");
                 return;
               }
               // The coefficients go into the record's fixed array in script order, with no
               // reordering.
               std::copy(e.coords.begin(), e.coords.end(), d.m_adCoeff);
             });
}

A3DStatus tess_base_get(const A3DTessBase* handle, A3DTessBaseData* data) {
  return get("A3DTessBaseGet", Kind::Tessellation, kA3DTessBaseDataSize, handle, data,
             [](Entity& e, A3DTessBaseData& d, void*& memory, std::size_t& size) {
               // Only the coordinates are copied; the record's other fields keep the zeros they
               // arrived with.
               d.m_uiCoordSize = static_cast<A3DUns32>(e.coords.size());
               d.m_pdCoords = copy(e.coords, memory, size);
             });
}

A3DStatus tess_3d_get(const A3DTess3D* handle, A3DTess3DData* data) {
  return get("A3DTess3DGet", Kind::Tessellation, kA3DTess3DDataSize, handle, data,
             [](Entity& e, A3DTess3DData& d, void*& memory, std::size_t& size) {
               // A tessellation of another type is noted, but its indices are still copied.
               if (e.type != kA3DTypeTess3D) problem("A3DTess3DGet: " + e.name + " is not a 3D tessellation");
               d.m_uiTriangulatedIndexSize = static_cast<A3DUns32>(e.indices.size());
               d.m_puiTriangulatedIndexes = copy(e.indices, memory, size);
             });
}

}  // namespace scripted_a3d
