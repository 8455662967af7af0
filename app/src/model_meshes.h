// The meshes an export writes, as the picture renderer takes them.
#pragma once

#include <vector>

#include "picture/render.h"
#include "plugin_state.h"

namespace vxapp {

// Appends the plug-in's meshes as the writer library converts them: each
// face one triangle, a quad two (a, b, c and a, c, d).
void append_picture_meshes(const MeshList& meshes, std::vector<picture::Mesh>& out);

}  // namespace vxapp
