// The scripted 3D library for tests. Two parts:
//  - A3DLIB.so (scripted_a3d_library.cpp), built into the test executables'
//    folder, where LoadA3DLibrary finds it first. It exports all 199 entry
//    names; the 16 entries the plug-in calls play the script below, every other
//    entry only reports an unexpected call. A3DPARTIAL.so is the same library
//    without a few exports.
//  - this control block, a shared library that the test executable links and
//    the scripted library uses, so the script outlives every load and unload of
//    A3DLIB.so and a test can set it up before the library is loaded.
//
// A test resets the script, builds the model trees and sets versions and
// failures, runs the plug-in, and then checks the call log and the problems
// the library noticed: a record that was not zeroed or had the wrong size
// value, a release without a filled record or out of order, a handle the
// library never gave out, a call before initialisation, a model file deleted
// or a library unloaded while records were still held. Memory that a Get puts
// into a record is poisoned and freed at its release, so a use after release
// reads garbage (and fails under AddressSanitizer).
#pragma once

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "A3DSDK.h"

namespace scripted_a3d {

enum class Kind { ModelFile, Occurrence, PartDefinition, Item, Tessellation, Transformation };

// One entity of the library; its handle is its address.
struct Entity {
  Kind kind = Kind::ModelFile;
  std::string name;
  std::set<std::string, std::less<>> failing;  // entry names that fail for this entity
  std::vector<Entity*> children;               // root occurrences, child occurrences, items or set members
  Entity* part = nullptr;                      // occurrence
  Entity* prototype = nullptr;                 // occurrence
  Entity* external = nullptr;                  // occurrence
  Entity* location = nullptr;                  // occurrence: a transformation
  Entity* tessellation = nullptr;              // item
  Entity* coordinate_system = nullptr;         // item: an item of type 240
  Entity* transformation = nullptr;            // item of type 240
  // Tessellation: its type; item: 237 unless a set (239) or coordinate system
  // (240); transformation: 202 or 207.
  A3DInt32 type = kA3DTypeTess3D;
  std::vector<A3DDouble> coords;  // tessellation; transformation: the record's values (see Cartesian, General)
  std::vector<A3DUns32> indices;  // tessellation
  A3DUns8 behaviour = 0;          // Cartesian transformation
  int live = 0;                   // model file: loads not yet deleted
};

// One call the library received.
struct Call {
  std::string entry;
  std::string entity;    // the entity's name; empty for a null entity
  bool release = false;  // a Get entry called with a null entity
  A3DStatus status = 0;
  int load = 0;                   // which load of the library received it, from 1
  A3DInt32 major = 0, minor = 0;  // arguments of A3DDllInitialize
};

struct Script {
  // Set by the test.
  A3DInt32 major = 2;
  A3DInt32 minor = 0;
  bool writes_version = true;  // false: A3DDllGetVersion writes nothing
  A3DStatus initialize_status = 0;
  bool load_fails = false;           // A3DAsmModelFileLoadFromFile fails
  std::vector<Entity*> model_files;  // load n gives model_files[n], the last one repeating
  bool record_calls = true;          // false: keep no call log (long walks)

  // Observed.
  std::vector<Call> calls;
  std::vector<std::string> problems;
  std::vector<std::string> loaded_paths;     // paths given to A3DAsmModelFileLoadFromFile
  std::vector<std::string> loaded_contents;  // those files' bytes at the time of the load
  int library_loads = 0;
  bool library_loaded = false;
  bool initialised = false;
  std::size_t held_records = 0;  // filled and not yet released

  // Entities; handles stay valid until Reset.
  Entity* model_file(const std::string& name, std::vector<Entity*> roots = {});
  Entity* occurrence(const std::string& name);
  Entity* part_definition(const std::string& name, std::vector<Entity*> items = {});
  Entity* item(const std::string& name, Entity* tessellation);
  Entity* tessellation(const std::string& name, std::vector<A3DDouble> coords, std::vector<A3DUns32> indices,
                       A3DInt32 type = kA3DTypeTess3D);
  // A set of items (type 239) with a tessellation of its own, or none.
  Entity* set(const std::string& name, std::vector<Entity*> members, Entity* tessellation = nullptr);
  // A coordinate system (type 240) placed by a transformation.
  Entity* coordinate_system(const std::string& name, Entity* transformation);
  // A Cartesian transformation: 12 values origin, X, Y, scale, and behaviour bits.
  Entity* cartesian(const std::string& name, std::vector<A3DDouble> origin_x_y_scale, A3DUns8 behaviour = 0x03);
  // A general transformation: its 16 coefficients, column by column.
  Entity* general(const std::string& name, std::vector<A3DDouble> coefficients);

  // The calls of one entry, in order.
  std::vector<Call> calls_of(const std::string& entry) const;

  std::deque<Entity> entities;
  std::size_t next_model_file = 0;
};

// The one script, shared by every load of the scripted library.
Script& the_script();
// Forgets entities, settings and observations; keeps whether the library is loaded.
void reset();

// The scripted library's entry behaviour.
void library_loaded();
void library_unloaded();
A3DStatus unexpected(const char* entry);
A3DStatus dll_get_version(A3DInt32* major, A3DInt32* minor);
A3DStatus dll_initialize(A3DInt32 major, A3DInt32 minor);
A3DStatus dll_terminate();
A3DStatus entity_get_type(const A3DEntity* entity, A3DInt32* type);
A3DStatus model_file_load_from_file(const char* path, const A3DRWParamsLoadData* params, A3DAsmModelFile** model_file);
A3DStatus model_file_delete(A3DAsmModelFile* model_file);
A3DStatus model_file_get(const A3DAsmModelFile* model_file, A3DAsmModelFileData* data);
A3DStatus product_occurrence_get(const A3DAsmProductOccurrence* occurrence, A3DAsmProductOccurrenceData* data);
A3DStatus part_definition_get(const A3DAsmPartDefinition* part, A3DAsmPartDefinitionData* data);
A3DStatus representation_item_get(const A3DRiRepresentationItem* item, A3DRiRepresentationItemData* data);
A3DStatus tess_base_get(const A3DTessBase* tessellation, A3DTessBaseData* data);
A3DStatus tess_3d_get(const A3DTess3D* tessellation, A3DTess3DData* data);
A3DStatus ri_set_get(const A3DRiSet* set, A3DRiSetData* data);
A3DStatus ri_coordinate_system_get(const A3DRiCoordinateSystem* coordinate_system, A3DRiCoordinateSystemData* data);
A3DStatus cartesian_transformation_get(const A3DMiscCartesianTransformation* transformation,
                                       A3DMiscCartesianTransformationData* data);
A3DStatus general_transformation_get(const A3DMiscGeneralTransformation* transformation,
                                     A3DMiscGeneralTransformationData* data);

}  // namespace scripted_a3d
