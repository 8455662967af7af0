// The object map and the frame of every object it points at.
#include "bit_reader.h"

namespace dwg_decoder {
namespace {

std::string hex(std::uint64_t v) {
  char s[24];
  std::snprintf(s, sizeof s, "0x%llX", static_cast<unsigned long long>(v));
  return s;
}

}  // namespace

std::vector<ObjectInfo> check_objects(std::span<const std::uint8_t> map, std::span<const std::uint8_t> objects,
                                      Version v) {
  std::vector<ObjectInfo> out;
  std::size_t pos = 0;
  std::uint64_t previous = 0;
  for (;;) {
    if (pos + 2 > map.size())
      throw DecodeError("object map ends at byte " + std::to_string(pos) + " without its empty page");
    const std::size_t size = (map[pos] << 8) | map[pos + 1];
    if (size < 2 || pos + size + 2 > map.size())
      throw DecodeError("object map page at byte " + std::to_string(pos) + " has size " + std::to_string(size));
    const std::uint16_t crc = static_cast<std::uint16_t>((map[pos + size] << 8) | map[pos + size + 1]);
    const std::uint16_t want = crc16(0xC0C1, map.subspan(pos, size));
    if (crc != want)
      throw DecodeError("object map page at byte " + std::to_string(pos) + ": CRC " + hex(crc) + " stored, " +
                        hex(want) + " computed");
    if (size == 2) break;
    BitReader r(map.subspan(pos + 2, size - 2), "object map page at byte " + std::to_string(pos));
    std::uint64_t handle = 0;
    std::int64_t offset = 0;
    while (r.position() < r.end()) {
      handle += r.MC_unsigned();
      offset += r.MC();
      if (handle <= previous) throw DecodeError("object map: handle " + hex(handle) + " does not ascend");
      previous = handle;
      ObjectInfo o;
      o.handle = handle;
      o.offset = static_cast<std::uint64_t>(offset);
      out.push_back(o);
    }
    pos += size + 2;
  }

  for (ObjectInfo& o : out) {
    const std::string where = "object " + hex(o.handle) + " at " + hex(o.offset);
    if (o.offset >= objects.size()) throw DecodeError(where + ": offset past the objects section");
    BitReader r(objects.subspan(o.offset), where);
    o.size = r.MS();
    std::uint64_t handle_bits = 0;
    if (v >= Version::R2010) handle_bits = r.MC_unsigned();
    const std::uint64_t body = r.position() / 8;
    if (body + o.size + 2 > objects.size() - o.offset)
      throw DecodeError(where + ": size " + std::to_string(o.size) + " runs past the section");
    const auto framed = objects.subspan(o.offset, body + o.size);
    const std::uint16_t stored =
        static_cast<std::uint16_t>(objects[o.offset + body + o.size] | (objects[o.offset + body + o.size + 1] << 8));
    const std::uint16_t want = crc16(0xC0C1, framed);
    if (stored != want) throw DecodeError(where + ": CRC " + hex(stored) + " stored, " + hex(want) + " computed");
    BitReader b(objects.subspan(o.offset + body, o.size), where);
    std::uint64_t handles_at = 0;
    if (v >= Version::R2010) {
      if (handle_bits > o.size * 8ull) throw DecodeError(where + ": handle stream larger than the object");
      o.type = b.BOT();
      handles_at = o.size * 8ull - handle_bits;
    } else if (v == Version::R14) {
      // the bit size follows the extended data (and an entity's graphics
      // flag): the frame check stops at the object's own handle
      o.type = static_cast<std::uint32_t>(b.BS());
      handles_at = o.size * 8ull;
    } else {
      o.type = static_cast<std::uint32_t>(b.BS());
      handles_at = b.RL();
      if (handles_at > o.size * 8ull) throw DecodeError(where + ": bit size past the object's end");
    }
    const Handle own = b.H();
    if (own.code != 0 || own.value != o.handle)
      throw DecodeError(where + ": the object says it is " + hex(own.value) + " (code " + std::to_string(own.code) +
                        ")");
    if (b.position() > handles_at)
      throw DecodeError(where + ": the handle stream starts inside the object's own handle");
  }
  return out;
}

namespace {

// The streams of one non-entity object: the data after the common part
// (type, handle, extended data, reactor count, extension dictionary flag),
// the text (in the data up to 2004) and the handles.
class ObjectReader {
 public:
  ObjectReader(std::span<const std::uint8_t> objects, const ObjectInfo& o, Version v)
      : v_(v),
        handle_(o.handle),
        where_("object " + hex(o.handle)),
        data_(objects, where_),
        strings_(objects, where_),
        handles_(objects, where_) {
    if (o.offset >= objects.size()) throw DecodeError(where_ + ": offset past the objects section");
    BitReader frame(objects.subspan(o.offset), where_);
    const std::uint32_t size = frame.MS();
    const std::uint64_t handle_bits = v >= Version::R2010 ? frame.MC_unsigned() : 0;
    const auto body = objects.subspan(o.offset + frame.position() / 8, size);
    data_ = BitReader(body, where_ + " (data)");
    std::uint64_t handles_at = 0;
    if (v >= Version::R2010) {
      data_.BOT();
      handles_at = size * 8ull - handle_bits;
    } else {
      data_.BS();
      handles_at = data_.RL();
    }
    data_.H();
    for (std::int32_t n = data_.BS(); n != 0; n = data_.BS()) {  // extended data: skipped
      data_.H();
      for (std::int32_t k = 0; k < n; ++k) data_.RC();
    }
    reactors_ = data_.BL();
    has_xdictionary_ = v < Version::R2004 || !data_.B();
    if (v >= Version::R2013) data_.B();  // data-store data
    strings_ = BitReader(body, where_ + " (strings)");
    handles_ = BitReader(body, where_ + " (handles)");
    handles_.seek(handles_at);
    if (v < Version::R2007) {
      data_.limit(handles_at);
      return;
    }
    // the string stream ends at the has-strings bit, right before the handles
    std::uint64_t end = handles_at - 1;
    strings_.seek(end);
    std::uint64_t start = end;
    if (strings_.B()) {
      end -= 16;
      strings_.seek(end);
      std::uint64_t length = strings_.RS();
      if (length & 0x8000) {
        end -= 16;
        strings_.seek(end);
        length = (length & 0x7FFF) | (static_cast<std::uint64_t>(strings_.RS()) << 15);
      }
      if (length > end) throw DecodeError(where_ + ": string stream longer than the object");
      start = end - length;
    }
    strings_.seek(start);
    strings_.limit(end);
    data_.limit(start);
  }

  BitReader& data() { return data_; }
  std::string text() { return v_ >= Version::R2007 ? strings_.TU() : data_.TV(v_ >= Version::R2004); }
  std::uint64_t data_left() const { return data_.end() - data_.position(); }
  std::uint64_t strings_left() const { return v_ >= Version::R2007 ? strings_.end() - strings_.position() : 0; }

  // The next reference of the handle stream, relative codes resolved
  // against the object's own handle.
  std::uint64_t handle() {
    const Handle h = handles_.H();
    switch (h.code) {
      case 6:
        return handle_ + 1;
      case 8:
        return handle_ - 1;
      case 0xA:
        return handle_ + h.value;
      case 0xC:
        return handle_ - h.value;
      default:
        return h.value;
    }
  }
  bool handles_left() const { return handles_.end() - handles_.position() >= 8; }

  // Owner, reactors and extension dictionary, which lead the handle stream.
  ObjectHandles common_handles() {
    ObjectHandles h;
    h.owner = handle();
    for (std::int32_t k = 0; k < reactors_; ++k) h.reactors.push_back(handle());
    if (has_xdictionary_) h.xdictionary = handle();
    return h;
  }

 private:
  Version v_;
  std::uint64_t handle_;
  std::string where_;
  BitReader data_, strings_, handles_;
  std::int32_t reactors_ = 0;
  bool has_xdictionary_ = false;
};

}  // namespace

ObjectHandles object_handles(std::span<const std::uint8_t> objects, const ObjectInfo& o, Version v) {
  ObjectReader r(objects, o, v);
  ObjectHandles h = r.common_handles();
  while (r.handles_left()) h.own.push_back(r.handle());
  return h;
}

std::vector<DictionaryEntry> decode_dictionary(std::span<const std::uint8_t> objects, const ObjectInfo& o, Version v) {
  ObjectReader r(objects, o, v);
  const std::int32_t n = r.data().BL();
  r.data().BS();  // cloning
  r.data().RC();  // hard owner
  std::vector<DictionaryEntry> out(static_cast<std::size_t>(n));
  for (DictionaryEntry& e : out) e.name = r.text();
  r.common_handles();
  for (DictionaryEntry& e : out) e.handle = r.handle();
  return out;
}

Material decode_material(std::span<const std::uint8_t> objects, const ObjectInfo& o, Version v) {
  ObjectReader r(objects, o, v);
  BitReader& d = r.data();
  Material m;
  m.name = r.text();
  r.text();  // description
  // a colour: method, factor, and its own RGB when the method is 1
  auto colour = [&] {
    const unsigned method = d.RC();
    d.BD();
    if (method == 1) d.BL();
  };
  // a map: blend factor, projection, tiling, auto transform, 4x4 matrix,
  // source (1 = an image file, whose name follows)
  auto map = [&] {
    d.BD();
    d.RC();
    d.RC();
    d.RC();
    for (int k = 0; k < 16; ++k) d.BD();
    if (d.RC() == 1) r.text();
  };
  colour();  // ambient
  colour();  // diffuse
  map();
  colour();  // specular
  map();
  d.BD();  // gloss
  map();   // reflection
  d.BD();  // opacity
  map();
  map();   // bump
  d.BD();  // refraction index
  map();   // refraction
  if (v >= Version::R2007) {
    for (int k = 0; k < 3; ++k) d.BD();  // translucence, self-illumination, reflectivity
    for (int k = 0; k < 3; ++k) d.BL();  // illumination model, channels, mode
  }
  m.data_left = r.data_left();
  m.strings_left = r.strings_left();
  return m;
}

}  // namespace dwg_decoder
