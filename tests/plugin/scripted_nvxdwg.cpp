// The scripted DWG writer library: the interface of NVXDWG80 over a script.
#include "scripted_nvxdwg.h"

namespace scripted_nvxdwg {

Script& TheScript() {
  static Script script;
  return script;
}

void Reset() {
  TheScript() = Script();
}

}  // namespace scripted_nvxdwg

using scripted_nvxdwg::TheScript;

NVXDDServices::NVXDDServices() {
  TheScript().events.push_back("construct");
  ++TheScript().liveWriters;
}

NVXDDServices::~NVXDDServices() {
  TheScript().events.push_back("destroy");
  --TheScript().liveWriters;
}

int NVXDDServices::MeshToFile(const ON_ClassArray<ON_Mesh>& meshes, CString path, int meshEntity, int version,
                              int units, int precision, const CString* layer, const OdCmColor* color) {
  auto& script = TheScript();
  script.events.push_back("write");
  scripted_nvxdwg::WriteCall call;
  for (int i = 0; i < meshes.Count(); ++i) {
    call.vertexCounts.push_back(meshes[i].VertexCount());
    call.faceCounts.push_back(meshes[i].FaceCount());
  }
  call.path = path.str();
  call.meshEntity = meshEntity;
  call.version = version;
  call.units = units;
  call.precision = precision;
  call.layerGiven = layer != nullptr;
  call.colorGiven = color != nullptr;
  script.writes.push_back(std::move(call));
  return script.writeResult;
}

CString NVXDDServices::GetError() {
  TheScript().events.push_back("error");
  return CString(TheScript().error);
}

int NVXDDUtils::GetAutoCADVersion(int& version, const HWND* parent) {
  auto& script = TheScript();
  script.events.push_back("version");
  script.versionStarts.push_back(version);
  script.versionParentGiven.push_back(parent != nullptr);
  if (script.onVersionDialog) script.onVersionDialog();
  if (!script.versionConfirmed) return 0;
  version = script.versionChoice;
  return 1;
}
