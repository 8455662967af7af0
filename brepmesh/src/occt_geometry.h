#pragma once

// Exact curves and surfaces of a body as Open CASCADE geometry, placed by
// their transformations. A kind without a counterpart gives a null handle and
// names itself in `unsupported`.

#include <Geom_Curve.hxx>
#include <Geom_Surface.hxx>

#include <string>

#include "prc/brep.h"

namespace brepmesh {

class GeometryConverter {
 public:
  explicit GeometryConverter(const prc::brep::Body& body) : body_(body) {}

  // Null with `reason` set when the curve cannot be converted.
  Handle(Geom_Curve) curve(std::uint32_t index, std::string& reason) const;
  Handle(Geom_Surface) surface(std::uint32_t index, std::string& reason) const;

 private:
  Handle(Geom_Curve) curve_of(const prc::brep::Curve& curve, std::string& reason, int depth) const;
  Handle(Geom_Surface) surface_of(const prc::brep::Surface& surface, std::string& reason, int depth) const;
  Handle(Geom_Curve) curve_at(std::uint32_t index, std::string& reason, int depth) const;
  Handle(Geom_Surface) surface_at(std::uint32_t index, std::string& reason, int depth) const;

  const prc::brep::Body& body_;
};

}  // namespace brepmesh
