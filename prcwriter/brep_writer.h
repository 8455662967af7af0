#pragma once

// Geometry sections in the plain encoding for tests: one context holding one
// B-rep body with one closed shell, whose faces the caller writes.

#include <cstdint>
#include <functional>
#include <vector>

#include "prc_writer.h"

namespace prcwriter {

class BrepWriter {
 public:
  BitWriter w;

  // A pointer to a topological entity stored in full: the flag, then the code.
  void new_topology(std::uint32_t type) {
    w.bit(false);
    w.unsigned_integer(type);
    w.bit(false);  // no base
  }
  // A surface stored in full: the flag, code and content header.
  void new_surface(std::uint32_t type) {
    w.bit(false);
    w.unsigned_integer(type);
    w.bit(false);           // no base
    w.unsigned_integer(0);  // extend
  }
  // A NURBS surface of the given degrees; the poles (x y z each), row by
  // row along u, and the knots as given.
  void nurbs_surface(std::uint32_t degree_u, std::uint32_t degree_v, std::uint32_t count_u, std::uint32_t count_v,
                     const std::vector<double>& poles, const std::vector<double>& knots_u,
                     const std::vector<double>& knots_v, std::uint32_t stored_knots_u = 0) {
    new_surface(80);
    w.bit(false);  // not rational
    w.unsigned_integer(degree_u);
    w.unsigned_integer(degree_v);
    w.unsigned_integer(count_u - 1);
    w.unsigned_integer(count_v - 1);
    w.unsigned_integer(stored_knots_u ? stored_knots_u - 1 : static_cast<std::uint32_t>(knots_u.size()) - 1);
    w.unsigned_integer(static_cast<std::uint32_t>(knots_v.size()) - 1);
    for (double v : poles) w.real(v);
    for (double k : knots_u) w.real(k);
    for (double k : knots_v) w.real(k);
    w.unsigned_integer(0);  // knot type
    w.unsigned_integer(0);  // form
  }
  // A face without loops on the surface `surface` writes.
  void face(const std::function<void()>& surface) {
    new_topology(149);
    surface();
    w.bit(false);           // not trimmed
    w.bit(false);           // no tolerance
    w.unsigned_integer(0);  // loops
    w.integer(-1);          // outer loop
  }

  // The whole section: `faces` writes the shell's faces (each a pointer
  // plus its orientation character) and returns their number.
  std::vector<std::uint8_t> section(std::uint32_t face_count, const std::function<void()>& faces) {
    w.unsigned_integer(306);
    content_base();
    w.unsigned_integer(1);  // contexts
    w.unsigned_integer(141);
    content_base();
    w.character(0);
    w.real(0.001);          // granularity
    w.real(0.001);          // tolerance
    w.bit(false);           // no face thickness
    w.bit(false);           // no scale
    w.unsigned_integer(1);  // bodies
    w.unsigned_integer(154);
    w.bit(false);           // no base
    w.character(0);         // no bounding box
    w.unsigned_integer(1);  // connexes
    new_topology(151);
    w.unsigned_integer(1);  // shells
    new_topology(150);
    w.bit(true);  // closed
    w.unsigned_integer(face_count);
    faces();
    w.user_data();
    return w.bytes();
  }

 private:
  void content_base() {
    w.unsigned_integer(0);
    w.bit(false);
    w.string("");
  }
};

// A model whose one part holds one B-rep model linked to body 0 of context 0,
// with `geometry` as its geometry section.
std::vector<std::uint8_t> brep_file(const std::vector<std::uint8_t>& geometry);

}  // namespace prcwriter
