// The scripted DWG writer library: the interface of NVXDWG80 over a script.
#include "scripted_nvxdwg.h"

namespace scripted_nvxdwg {

// The script is a function-local static, so it is built on first use and then shared by every
// caller in the process, the plug-in code as well as the tests.
Script& the_script() {
  static Script script;
  return script;
}

// Assigning a fresh Script drops the test's settings and every recorded event and write, and also
// sets live_writers back to zero, so a writer still alive at a reset moves the count below zero
// when it is destroyed.
void reset() {
  the_script() = Script();
}

}  // namespace scripted_nvxdwg

using scripted_nvxdwg::the_script;

// Construction and destruction each log an event and move live_writers by one, which the fixture's
// teardown expects to be back at zero.
NVXDDServices::NVXDDServices() {
  the_script().events.push_back("construct");
  ++the_script().live_writers;
}

NVXDDServices::~NVXDDServices() {
  the_script().events.push_back("destroy");
  --the_script().live_writers;
}

// Only the vertex and face count of each mesh are kept, together with the scalar arguments and
// whether a layer or colour pointer was passed; the answer is the write_result the test set, 1
// unless changed.
int NVXDDServices::MeshToFile(const ON_ClassArray<ON_Mesh>& meshes, CString path, int meshEntity, int version,
                              int units, int precision, const CString* layer, const OdCmColor* color) {
  auto& script = the_script();
  script.events.push_back("write");
  scripted_nvxdwg::WriteCall call;
  for (int i = 0; i < meshes.Count(); ++i) {
    call.vertex_counts.push_back(meshes[i].VertexCount());
    call.face_counts.push_back(meshes[i].FaceCount());
  }
  call.path = path.str();
  call.meshEntity = meshEntity;
  call.version = version;
  call.units = units;
  call.precision = precision;
  call.layer_given = layer != nullptr;
  call.color_given = color != nullptr;
  script.writes.push_back(std::move(call));
  return script.write_result;
}

CString NVXDDServices::GetError() {
  the_script().events.push_back("error");
  return CString(the_script().error);
}

// Records the starting version and whether a parent was passed, then runs the test's hook; if
// version_confirmed is false it returns 0 and leaves version unchanged, otherwise it writes
// version_choice back and returns 1.
int NVXDDUtils::GetAutoCADVersion(int& version, const HWND* parent) {
  auto& script = the_script();
  script.events.push_back("version");
  script.version_starts.push_back(version);
  script.version_parent_given.push_back(parent != nullptr);
  if (script.on_version_dialog) script.on_version_dialog();
  if (!script.version_confirmed) return 0;
  version = script.version_choice;
  return 1;
}
