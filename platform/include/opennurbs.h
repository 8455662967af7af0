// The openNURBS types that Veloxa's meshes travel in: points, mesh faces,
// meshes and arrays, with the toolkit's names and behaviour.
#pragma once

#include <utility>
#include <vector>

class ON_3dPoint {
 public:
  double x = 0, y = 0, z = 0;
  ON_3dPoint() = default;
  ON_3dPoint(double px, double py, double pz) : x(px), y(py), z(pz) {}
};

// Mesh vertices are kept in single precision, as in the toolkit.
class ON_3fPoint {
 public:
  float x = 0, y = 0, z = 0;
  ON_3fPoint() = default;
  ON_3fPoint(float px, float py, float pz) : x(px), y(py), z(pz) {}
  explicit ON_3fPoint(const ON_3dPoint& p)
      : x(static_cast<float>(p.x)), y(static_cast<float>(p.y)), z(static_cast<float>(p.z)) {}
};

// A face of up to four vertex indices; a triangle repeats its third index as the fourth.
struct ON_MeshFace {
  int vi[4] = {0, 0, 0, 0};
  bool IsTriangle() const { return vi[2] == vi[3]; }
  bool IsQuad() const { return vi[2] != vi[3]; }
};

// A growable array of copies.
template <typename T>
class ON_ClassArray {
 public:
  ON_ClassArray() = default;
  explicit ON_ClassArray(int capacity) { items_.reserve(capacity > 0 ? static_cast<std::size_t>(capacity) : 0); }

  int Count() const { return static_cast<int>(items_.size()); }
  int Capacity() const { return static_cast<int>(items_.capacity()); }
  T& operator[](int i) { return items_[static_cast<std::size_t>(i)]; }
  const T& operator[](int i) const { return items_[static_cast<std::size_t>(i)]; }
  T* Array() { return items_.data(); }
  const T* Array() const { return items_.data(); }

  void Append(const T& item) { items_.push_back(item); }
  // Appends an element that the caller no longer needs, without copying it.
  void Append(T&& item) { items_.push_back(std::move(item)); }
  // Appends a default element and returns it, for callers that fill it in place.
  T& AppendNew() { return items_.emplace_back(); }
  void Reserve(int capacity) {
    if (capacity > 0) items_.reserve(static_cast<std::size_t>(capacity));
  }
  // Removes every element and keeps the memory.
  void Empty() { items_.clear(); }
  // Removes every element and frees the memory.
  void Destroy() { std::vector<T>().swap(items_); }

 private:
  std::vector<T> items_;
};

template <typename T>
using ON_SimpleArray = ON_ClassArray<T>;
using ON_3fPointArray = ON_SimpleArray<ON_3fPoint>;

class ON_Mesh {
 public:
  ON_Mesh() = default;
  ON_Mesh(int initial_face_capacity, int initial_vertex_capacity, bool has_vertex_normals, bool has_texture_coordinates)
      : has_vertex_normals_(has_vertex_normals), has_texture_coordinates_(has_texture_coordinates) {
    m_F.Reserve(initial_face_capacity);
    m_V.Reserve(initial_vertex_capacity);
  }

  int VertexCount() const { return m_V.Count(); }
  int FaceCount() const { return m_F.Count(); }
  bool HasVertexNormals() const { return has_vertex_normals_; }
  bool HasTextureCoordinates() const { return has_texture_coordinates_; }

  // Sets vertex `index`; an index equal to the count appends. Narrowed to float.
  bool SetVertex(int index, const ON_3dPoint& point) {
    if (index < 0 || index > m_V.Count()) return false;
    if (index == m_V.Count())
      m_V.Append(ON_3fPoint(point));
    else
      m_V[index] = ON_3fPoint(point);
    return true;
  }
  // Sets face `index` to the triangle (a, b, c); an index equal to the count appends.
  bool SetTriangle(int index, int a, int b, int c) {
    if (index < 0 || index > m_F.Count()) return false;
    ON_MeshFace face;
    face.vi[0] = a;
    face.vi[1] = b;
    face.vi[2] = c;
    face.vi[3] = c;
    if (index == m_F.Count())
      m_F.Append(face);
    else
      m_F[index] = face;
    return true;
  }

  ON_3fPointArray m_V;
  ON_SimpleArray<ON_MeshFace> m_F;

 private:
  bool has_vertex_normals_ = false;
  bool has_texture_coordinates_ = false;
};
