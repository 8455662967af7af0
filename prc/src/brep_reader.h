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
  void read_geometry_section(std::vector<brep::Context>& contexts);

 private:
  // Topology (brep_topology.cpp).
  void read_context(brep::Context& context);
  void read_body(brep::Body& body);
  void read_base_topology();
  std::uint32_t read_topology_reference(std::uint32_t expected, const char* what);
  std::uint32_t read_topology_entity(std::uint32_t expected, const char* what, std::size_t at);
  std::uint32_t read_vertex(std::uint32_t type);
  std::uint32_t read_edge(std::uint32_t type);
  std::uint32_t read_co_edge();
  std::uint32_t read_loop();
  std::uint32_t read_face();
  std::uint32_t read_shell();
  std::uint32_t read_connex();

  // Geometry (brep_geometry.cpp).
  std::uint32_t read_curve_reference();
  std::uint32_t read_surface_reference();
  std::uint32_t read_curve(std::uint32_t type, std::size_t at);
  std::uint32_t read_surface(std::uint32_t type, std::size_t at);
  void read_curve_content(brep::Curve& curve);
  void read_transformation_2d(brep::Transformation2D& t);
  void read_parameterization(brep::Parameterization& p);
  void read_uv_parameterization(brep::UVParameterization& p);
  brep::Interval read_interval();
  brep::Domain read_domain();
  brep::Point3 read_point3();
  brep::Point2 read_point2();
  void read_math_function(brep::MathFunction& function, bool three_d);
  void read_nurbs_curve(brep::Curve& curve, brep::NurbsCurveData& nurbs);
  void read_nurbs_surface(brep::NurbsSurfaceData& nurbs);

  struct TopologyEntry {
    std::uint32_t type;
    std::uint32_t index;  // position in the body pool of that type
  };

  SectionReader& r_;
  brep::Body* body_ = nullptr;
  std::vector<TopologyEntry> topology_;  // by identifier
};

}  // namespace prc
