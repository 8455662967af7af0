#pragma once

// Reader of the geometry section's plain encoding: topological contexts, the
// bodies they hold and the curves and surfaces of those bodies. A body's
// entities go into its pools; an entity stored once and referred to again
// later is named by its identifier: for topology its position among the
// body's topological entities as they are stored (the body itself is 0), for
// curves and surfaces their position among the body's curves or surfaces.

#include "prc/brep.h"
#include "section_reader.h"

#include <cstdint>
#include <vector>

namespace prc {

class BrepReader {
 public:
  explicit BrepReader(SectionReader& reader) : r_(reader) {}

  // The geometry section (type 306) after nothing has been read; ends at its
  // last field.
  void readGeometrySection(std::vector<brep::Context>& contexts);

 private:
  // Topology (brep_topology.cpp).
  void readContext(brep::Context& context);
  void readBody(brep::Body& body);
  void readBaseTopology();
  std::uint32_t readTopologyReference(std::uint32_t expected, const char* what);
  std::uint32_t readTopologyEntity(std::uint32_t expected, const char* what, std::size_t at);
  std::uint32_t readVertex(std::uint32_t type);
  std::uint32_t readEdge(std::uint32_t type);
  std::uint32_t readCoEdge();
  std::uint32_t readLoop();
  std::uint32_t readFace();
  std::uint32_t readShell();
  std::uint32_t readConnex();

  // Geometry (brep_geometry.cpp).
  std::uint32_t readCurveReference();
  std::uint32_t readSurfaceReference();
  std::uint32_t readCurve(std::uint32_t type, std::size_t at);
  std::uint32_t readSurface(std::uint32_t type, std::size_t at);
  void readCurveContent(brep::Curve& curve);
  void readTransformation2D(brep::Transformation2D& t);
  void readParameterization(brep::Parameterization& p);
  void readUVParameterization(brep::UVParameterization& p);
  brep::Interval readInterval();
  brep::Domain readDomain();
  brep::Point3 readPoint3();
  brep::Point2 readPoint2();
  void readMathFunction(brep::MathFunction& function, bool three_d);
  void readNurbsCurve(brep::Curve& curve, brep::NurbsCurveData& nurbs);
  void readNurbsSurface(brep::NurbsSurfaceData& nurbs);

  struct TopologyEntry {
    std::uint32_t type;
    std::uint32_t index;  // position in the body pool of that type
  };

  SectionReader& r_;
  brep::Body* body_ = nullptr;
  std::vector<TopologyEntry> topology_;  // by identifier
};

}  // namespace prc
