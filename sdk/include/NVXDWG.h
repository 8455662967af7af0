// The DWG writer library NVXDWG80: writes a list of meshes as an AutoCAD
// drawing and asks the user which AutoCAD version to write.
#pragma once

#include "afxwin.h"
#include "opennurbs.h"
#include "windows.h"

// AutoCAD file versions, as the version argument and the version dialog
// number them.
enum NVXAutoCADVersion {
  NVX_ACAD_R14 = 7,    // AC1014
  NVX_ACAD_2000 = 8,   // AC1015
  NVX_ACAD_2004 = 9,   // AC1018
  NVX_ACAD_2007 = 10,  // AC1021
  NVX_ACAD_2010 = 11,  // AC1024
  NVX_ACAD_2013 = 12,  // AC1027
  NVX_ACAD_2018 = 13,  // AC1032
};

// An entity colour: ByLayer (the default), ByBlock, an AutoCAD colour index
// 1..255, or a true colour (red, green, blue).
class VX_EXPORT OdCmColor {
 public:
  enum ColorMethod { kByLayer = 0xC0, kByBlock = 0xC1, kByColor = 0xC2, kByACI = 0xC3 };

  OdCmColor() = default;
  explicit OdCmColor(ColorMethod method) : method_(method) {}

  ColorMethod colorMethod() const { return method_; }
  void setColorMethod(ColorMethod method) { method_ = method; }
  bool isByLayer() const { return method_ == kByLayer; }
  bool isByBlock() const { return method_ == kByBlock; }
  bool isByACI() const { return method_ == kByACI; }
  bool isByColor() const { return method_ == kByColor; }

  // 0 selects ByBlock, 256 ByLayer, 1..255 that colour index.
  void setColorIndex(short index) {
    index_ = index;
    method_ = index == 0 ? kByBlock : index == 256 ? kByLayer : kByACI;
  }
  // The colour index: 0 ByBlock, 256 ByLayer, else the index set.
  short colorIndex() const { return method_ == kByBlock ? 0 : method_ == kByLayer ? 256 : index_; }
  void setRGB(unsigned char red, unsigned char green, unsigned char blue) {
    method_ = kByColor;
    rgb_[0] = red;
    rgb_[1] = green;
    rgb_[2] = blue;
  }
  unsigned char red() const { return rgb_[0]; }
  unsigned char green() const { return rgb_[1]; }
  unsigned char blue() const { return rgb_[2]; }

 private:
  ColorMethod method_ = kByLayer;
  short index_ = 256;
  unsigned char rgb_[3] = {0, 0, 0};
};

// The writer's settings in the process's profile (GetProfileIntA), which the
// host fills: in section NVXDWG80, SavePreview = 0 leaves the drawing's
// preview picture out (it is stored by default).
inline constexpr const char* kNvxDwgProfileSection = "NVXDWG80";
inline constexpr const char* kNvxDwgSavePreview = "SavePreview";

class VX_EXPORT NVXDDServices {
 public:
  NVXDDServices();
  ~NVXDDServices();
  NVXDDServices(const NVXDDServices&) = delete;
  NVXDDServices& operator=(const NVXDDServices&) = delete;

  // Writes `meshes` as a DWG drawing at `path`. Returns nonzero when the file
  // was written, 0 on failure (GetError() then says why).
  //
  // Each mesh with vertices and faces becomes a polyface mesh in model space
  // (several, together holding every face, when it has more than 32767
  // vertices or faces; quads become two triangles); meshes without vertices
  // or faces are skipped, and an empty list gives a valid empty drawing. The
  // drawing's extents and initial view are set to show the meshes, and its
  // preview holds a picture of them unless the profile says otherwise (see
  // kNvxDwgSavePreview).
  //
  //   meshEntity  0: polyface meshes, the only kind written.
  //   version     an NVXAutoCADVersion; only versions that the dialog of
  //               NVXDDUtils::GetAutoCADVersion offers can be written.
  //   units       drawing units, AutoCAD's INSUNITS code: 0 unitless,
  //               1 inches, 2 feet, 4 millimetres, 5 centimetres, 6 metres, ... 20.
  //   precision   decimal places shown for lengths, 0..8.
  //   layer       null: layer "0"; else the layer of every mesh, created when
  //               it is not "0".
  //   color       null: ByLayer; else the colour of every mesh (AutoCAD 2000
  //               holds colour indices only, not true colours).
  //
  // The file is first written under a new name in the same folder and renamed
  // over `path` only once complete; on failure `path` is left as it was.
  int MeshToFile(const ON_ClassArray<ON_Mesh>& meshes, CString path, int meshEntity, int version, int units,
                 int precision, const CString* layer, const OdCmColor* color);

  // The message of the last failed MeshToFile, in words for the user.
  static CString GetError();
};

class VX_EXPORT NVXDDUtils {
 public:
  // Shows a modal choice among the AutoCAD versions the writer can write,
  // starting at `version` (or the first one when it cannot be written).
  // Returns nonzero and stores the chosen version in `version` when the user
  // confirms; 0 when the user backs out (`version` unchanged).
  static int GetAutoCADVersion(int& version, const HWND* parent);
};
