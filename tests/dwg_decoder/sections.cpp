// The header variables and the classes sections, decoded field by field
// from the field lists of the format notes, with the version that brings or
// drops each field. Both are framed alike:
//
//   sentinel | RL size | [RL high size] | data | RS CRC | end sentinel
//
// Up to 2004 the data is one bit stream. From 2007 on it starts with an RL
// bit count (from that RL to the handle stream) and splits into the data,
// the text (a string stream that ends in its size and a has-strings bit, at
// the bit count) and the handles (from the bit count to the end).
#include <cstdio>
#include <cstring>

#include "bit_reader.h"

namespace dwg_decoder {
namespace {

using Sentinel = std::uint8_t[16];
// open_streams compares this with the first 16 bytes of the header section. It expects the end
// sentinel to be the bytewise complement of it.
constexpr Sentinel kHeaderStart = {0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9,
                                   0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F};
constexpr Sentinel kClassesStart = {0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5,
                                    0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};

// %.17g gives enough significant digits for a double to read back exactly, so two values that
// differ only in their last bit print differently.
std::string number(double d) {
  char s[40];
  std::snprintf(s, sizeof s, "%.17g", d);
  return s;
}

// Uppercase digits with no prefix and no padding, so 255 gives "FF"; callers add "0x" where they
// want it.
std::string hex(std::uint64_t v) {
  char s[24];
  std::snprintf(s, sizeof s, "%llX", static_cast<unsigned long long>(v));
  return s;
}

// Reads the fields in order, each from the stream its version keeps it in.
class FieldReader {
 public:
  // strings and handles are null before 2007, and then text and handles are read from the data
  // stream. data is held by reference, so every reader must outlive this object.
  FieldReader(Version v, BitReader& data, BitReader* strings, BitReader* handles)
      : v_(v), d_(data), s_(strings), h_(handles) {}

  // Both compare Version values by the enum's order, so since(R2004) also holds for every later
  // version.
  bool since(Version first) const { return v_ >= first; }
  bool until(Version last) const { return v_ <= last; }

  // Each reader consumes its field from the data stream and records the value as text tagged 'd'.
  void B(const std::string& name) { add(name, "B", 'd', std::to_string(d_.B())); }
  void RC(const std::string& name) { add(name, "RC", 'd', std::to_string(d_.RC())); }
  // Returns the value as well, so field_list can branch on it, as it does for CEPSNTYPE.
  std::int32_t BS(const std::string& name) {
    const std::int32_t v = d_.BS();
    add(name, "BS", 'd', std::to_string(v));
    return v;
  }
  // With split streams this reads from the handle stream at wherever the last handle left it. The
  // four trailing values must therefore come after every H call.
  void BS_after_handles(const std::string& name) {
    BitReader& r = h_ ? *h_ : d_;
    add(name, "BS", h_ ? 'h' : 'd', std::to_string(r.BS()));
  }
  void BL(const std::string& name) { add(name, "BL", 'd', std::to_string(d_.BL())); }
  void BLL(const std::string& name) { add(name, "BLL", 'd', std::to_string(d_.BLL())); }
  void BD(const std::string& name) { add(name, "BD", 'd', number(d_.BD())); }
  // Two raw doubles, recorded as "x,y".
  void RD2(const std::string& name) {
    const double x = d_.RD(), y = d_.RD();
    add(name, "2RD", 'd', number(x) + "," + number(y));
  }
  void BD3(const std::string& name) {
    const double x = d_.BD(), y = d_.BD(), z = d_.BD();
    add(name, "3BD", 'd', number(x) + "," + number(y) + "," + number(z));
  }
  // Two BLs, the day and the milliseconds, recorded as "day,ms".
  void TIMEBLL(const std::string& name) {
    const std::int32_t day = d_.BL(), ms = d_.BL();
    add(name, "TIMEBLL", 'd', std::to_string(day) + "," + std::to_string(ms));
  }
  // Text: up to 2000 without NUL, 2004 with a counted NUL, from 2007 on
  // UTF-16 in the string stream.
  void T(const std::string& name) {
    // The string stream exists only when the streams are split. TU reads UTF-16 text from it and
    // reports through f.nul whether a NUL ended it.
    if (s_) {
      HeaderField f{name, "T", 's', "", false};
      f.value = "\"" + s_->TU(&f.nul) + "\"";
      fields_.push_back(f);
    } else {
      // 8-bit text; whether a NUL ends it is recorded, not judged
      const std::int32_t n = d_.BS();
      std::string t;
      for (std::int32_t k = 0; k < n; ++k) t.push_back(static_cast<char>(d_.RC()));
      // For example, n = 4 with the bytes "ABC\0" records "\"ABC\"" with nul set; "ABC" alone
      // records the same text with nul clear.
      const bool nul = !t.empty() && t.back() == '\0';
      if (nul) t.pop_back();
      fields_.push_back({name, "T", 'd', "\"" + t + "\"", nul});
    }
  }
  // A colour: up to 2000 the index; from 2004 on index, RGB with its method
  // byte, and flags saying whether a name and a book name follow.
  void CMC(const std::string& name) {
    // The index is read in every version; before 2004 it is the whole colour.
    const std::int32_t index = d_.BS();
    if (!since(Version::R2004)) {
      add(name, "CMC", 'd', std::to_string(index));
      return;
    }
    const std::uint32_t rgb = static_cast<std::uint32_t>(d_.BL());
    const unsigned flags = d_.RC();
    add(name, "CMC", 'd', std::to_string(index) + ",0x" + hex(rgb) + "," + std::to_string(flags));
    // Flag bit 1 brings a name and bit 2 a book name. Each is read through T, so from 2007 on they
    // come from the string stream.
    if (flags & 1) T("(colour name)");
    if (flags & 2) T("(colour book)");
  }
  // A handle: inline up to 2004, in the handle stream from 2007 on.
  void H(const std::string& name) { handle(name, h_ ? *h_ : d_, h_ ? 'h' : 'd'); }
  // HANDSEED stays in the data stream in every version.
  void HANDSEED() { handle("HANDSEED", d_, 'd'); }

  // Leaves fields_ moved from, so call it once, after the list has been read; read_fields uses
  // fields() while the list is still in place.
  std::vector<HeaderField> take() { return std::move(fields_); }
  const std::vector<HeaderField>& fields() const { return fields_; }

 private:
  void add(const std::string& name, const char* type, char stream, std::string value) {
    fields_.push_back({name, type, stream, std::move(value), false});
  }
  // Recorded as the code, a dot and the value in hex, so code 5 with value 0x1F gives "5.1F".
  void handle(const std::string& name, BitReader& r, char stream) {
    const Handle h = r.H();
    add(name, "H", stream, std::to_string(h.code) + "." + hex(h.value));
  }

  Version v_;
  // The data stream is always present. The string and handle pointers are either both set or both
  // null, depending on how decode_header_variables builds the reader.
  BitReader& d_;
  BitReader* s_;
  BitReader* h_;
  std::vector<HeaderField> fields_;
};

// The dimension variables, shared in shape with the dimension style.
void dimension_variables(FieldReader& f) {
  using V = Version;
  // Every call advances a stream, so the order here is the wire order. A field read too many or
  // too few shifts every later value without failing at once.
  f.T("DIMPOST");
  f.T("DIMAPOST");
  for (const char* n : {"DIMSCALE", "DIMASZ", "DIMEXO", "DIMDLI", "DIMEXE", "DIMRND", "DIMDLE", "DIMTP", "DIMTM"})
    f.BD(n);
  // From 2007 on, four fields sit between DIMTM and DIMTOL.
  if (f.since(V::R2007)) {
    f.BD("DIMFXL");
    f.BD("DIMJOGANG");
    f.BS("DIMTFILL");
    f.CMC("DIMTFILLCLR");
  }
  for (const char* n : {"DIMTOL", "DIMLIM", "DIMTIH", "DIMTOH", "DIMSE1", "DIMSE2"}) f.B(n);
  for (const char* n : {"DIMTAD", "DIMZIN", "DIMAZIN"}) f.BS(n);
  if (f.since(V::R2007)) f.BS("DIMARCSYM");
  for (const char* n : {"DIMTXT", "DIMCEN", "DIMTSZ", "DIMALTF", "DIMLFAC", "DIMTVP", "DIMTFAC", "DIMGAP", "DIMALTRND"})
    f.BD(n);
  f.B("DIMALT");
  f.BS("DIMALTD");
  for (const char* n : {"DIMTOFL", "DIMSAH", "DIMTIX", "DIMSOXD"}) f.B(n);
  for (const char* n : {"DIMCLRD", "DIMCLRE", "DIMCLRT"}) f.CMC(n);
  for (const char* n : {"DIMADEC", "DIMDEC", "DIMTDEC", "DIMALTU", "DIMALTTD", "DIMAUNIT", "DIMFRAC", "DIMLUNIT",
                        "DIMDSEP", "DIMTMOVE", "DIMJUST"})
    f.BS(n);
  f.B("DIMSD1");
  f.B("DIMSD2");
  for (const char* n : {"DIMTOLJ", "DIMTZIN", "DIMALTZ", "DIMALTTZ"}) f.BS(n);
  f.B("DIMUPT");
  f.BS("DIMATFIT");
  if (f.since(V::R2007)) f.B("DIMFXLON");
  // The 2010 fields sit after DIMFXLON and before the handles. The two T reads go to the string
  // stream, because from 2007 on one is present.
  if (f.since(V::R2010)) {
    f.B("DIMTXTDIRECTION");
    f.BD("DIMALTMZF");
    f.T("DIMALTMZS");
    f.BD("DIMMZF");
    f.T("DIMMZS");
  }
  // From 2007 on these come from the handle stream, while the BS reads that follow stay in the
  // data stream.
  for (const char* n : {"DIMTXSTY", "DIMLDRBLK", "DIMBLK", "DIMBLK1", "DIMBLK2"}) f.H(n);
  if (f.since(V::R2007))
    for (const char* n : {"DIMLTYPE", "DIMLTEX1", "DIMLTEX2"}) f.H(n);
  f.BS("DIMLWD");
  f.BS("DIMLWE");
}

// The UCS block of paper space (prefix "P") or model space.
void ucs(FieldReader& f, const std::string& p) {
  // p is prepended to each name, so "P" gives PUCSORG through PUCSORGBACK, and "" gives the model
  // space names.
  f.BD3(p + "UCSORG");
  f.BD3(p + "UCSXDIR");
  f.BD3(p + "UCSYDIR");
  f.H(p + "UCSNAME");
  f.H(p + "UCSORTHOREF");
  f.BS(p + "UCSORTHOVIEW");
  f.H(p + "UCSBASE");
  for (const char* side : {"UCSORGTOP", "UCSORGBOTTOM", "UCSORGLEFT", "UCSORGRIGHT", "UCSORGFRONT", "UCSORGBACK"})
    f.BD3(p + side);
}

// The header variables in wire order. A field that belongs to a version range is read only inside
// its since or until test, and so stays in line for every other version.
void field_list(FieldReader& f) {
  using V = Version;
  // The first field only from 2013 on.
  if (f.since(V::R2013)) f.BLL("REQUIREDVERSIONS");
  for (const char* n : {"(unit ratio 1)", "(unit ratio 2)", "(unit ratio 3)", "(unit ratio 4)"}) f.BD(n);
  for (const char* n : {"(unit name 1)", "(unit name 2)", "(unit name 3)", "(unit name 4)"}) f.T(n);
  f.BL("(unknown BL 1)");
  f.BL("(unknown BL 2)");
  // Read only up to 2000; later versions have no such field here.
  if (f.until(V::R2000)) f.H("(current viewport entity header)");
  for (const char* n :
       {"DIMASO", "DIMSHO", "PLINEGEN", "ORTHOMODE", "REGENMODE", "FILLMODE", "QTEXTMODE", "PSLTSCALE", "LIMCHECK"})
    f.B(n);
  if (f.since(V::R2004)) f.B("(unknown B)");
  for (const char* n : {"USRTIMER", "SKPOLY", "ANGDIR", "SPLFRAME", "MIRRTEXT", "WORLDVIEW", "TILEMODE", "PLIMCHECK",
                        "VISRETAIN", "DISPSILH", "PELLIPSE"})
    f.B(n);
  for (const char* n : {"PROXYGRAPHICS", "TREEDEPTH", "LUNITS", "LUPREC", "AUNITS", "AUPREC", "ATTMODE", "PDMODE"})
    f.BS(n);
  if (f.since(V::R2004))
    for (const char* n : {"(unknown BL 3)", "(unknown BL 4)", "(unknown BL 5)"}) f.BL(n);
  for (const char* n :
       {"USERI1", "USERI2", "USERI3", "USERI4", "USERI5", "SPLINESEGS", "SURFU", "SURFV", "SURFTYPE", "SURFTAB1",
        "SURFTAB2", "SPLINETYPE", "SHADEDGE", "SHADEDIF", "UNITMODE", "MAXACTVP", "ISOLINES", "CMLJUST", "TEXTQLTY"})
    f.BS(n);
  for (const char* n : {"LTSCALE",  "TEXTSIZE", "TRACEWID", "SKETCHINC", "FILLETRAD", "THICKNESS", "ANGBASE",
                        "PDSIZE",   "PLINEWID", "USERR1",   "USERR2",    "USERR3",    "USERR4",    "USERR5",
                        "CHAMFERA", "CHAMFERB", "CHAMFERC", "CHAMFERD",  "FACETRES",  "CMLSCALE",  "CELTSCALE"})
    f.BD(n);
  f.T("MENU");
  f.TIMEBLL("TDCREATE");
  f.TIMEBLL("TDUPDATE");
  if (f.since(V::R2004))
    for (const char* n : {"(unknown BL 6)", "(unknown BL 7)", "(unknown BL 8)"}) f.BL(n);
  f.TIMEBLL("TDINDWG");
  f.TIMEBLL("TDUSRTIMER");
  f.CMC("CECOLOR");
  // HANDSEED comes before the handle fields but stays in the data stream even when the streams are
  // split.
  f.HANDSEED();
  f.H("CLAYER");
  f.H("TEXTSTYLE");
  f.H("CELTYPE");
  if (f.since(V::R2007)) f.H("CMATERIAL");
  f.H("DIMSTYLE");
  f.H("CMLSTYLE");
  f.BD("PSVPSCALE");
  f.BD3("PINSBASE");
  f.BD3("PEXTMIN");
  f.BD3("PEXTMAX");
  f.RD2("PLIMMIN");
  f.RD2("PLIMMAX");
  f.BD("PELEVATION");
  ucs(f, "P");
  f.BD3("INSBASE");
  f.BD3("EXTMIN");
  f.BD3("EXTMAX");
  f.RD2("LIMMIN");
  f.RD2("LIMMAX");
  f.BD("ELEVATION");
  ucs(f, "");
  dimension_variables(f);
  for (const char* n : {"BLOCK_CONTROL", "LAYER_CONTROL", "STYLE_CONTROL", "LTYPE_CONTROL", "VIEW_CONTROL",
                        "UCS_CONTROL", "VPORT_CONTROL", "APPID_CONTROL", "DIMSTYLE_CONTROL"})
    f.H(n);
  if (f.until(V::R2000)) f.H("VX_CONTROL");
  f.H("DICTIONARY_ACAD_GROUP");
  f.H("DICTIONARY_ACAD_MLINESTYLE");
  f.H("DICTIONARY_NAMED_OBJECTS");
  f.BS("TSTACKALIGN");
  f.BS("TSTACKSIZE");
  f.T("HYPERLINKBASE");
  f.T("STYLESHEET");
  f.H("DICTIONARY_LAYOUT");
  f.H("DICTIONARY_PLOTSETTINGS");
  f.H("DICTIONARY_PLOTSTYLENAME");
  if (f.since(V::R2004)) {
    f.H("DICTIONARY_MATERIAL");
    f.H("DICTIONARY_COLOR");
  }
  if (f.since(V::R2007)) f.H("DICTIONARY_VISUALSTYLE");
  if (f.since(V::R2013)) f.H("(unknown H)");
  f.BL("FLAGS");
  f.BS("INSUNITS");
  // CPSNID is present only when CEPSNTYPE reads 3, which is why BS returns its value.
  if (f.BS("CEPSNTYPE") == 3) f.H("CPSNID");
  f.T("FINGERPRINTGUID");
  f.T("VERSIONGUID");
  if (f.since(V::R2004)) {
    for (const char* n : {"SORTENTS", "INDEXCTL", "HIDETEXT", "XCLIPFRAME", "DIMASSOC", "HALOGAP"}) f.RC(n);
    f.BS("OBSCOLOR");
    f.BS("INTERSECTIONCOLOR");
    f.RC("OBSLTYPE");
    f.RC("INTERSECTIONDISPLAY");
    f.T("PROJECTNAME");
  }
  for (const char* n :
       {"BLOCK_RECORD_PSPACE", "BLOCK_RECORD_MSPACE", "LTYPE_BYLAYER", "LTYPE_BYBLOCK", "LTYPE_CONTINUOUS"})
    f.H(n);
  if (f.since(V::R2007)) {
    f.B("CAMERADISPLAY");
    f.BL("(unknown BL 9)");
    f.BL("(unknown BL 10)");
    f.BD("(unknown BD)");
    for (const char* n : {"STEPSPERSEC", "STEPSIZE", "3DDWFPREC", "LENSLENGTH", "CAMERAHEIGHT"}) f.BD(n);
    f.RC("SOLIDHIST");
    f.RC("SHOWHIST");
    for (const char* n : {"PSOLWIDTH", "PSOLHEIGHT", "LOFTANG1", "LOFTANG2", "LOFTMAG1", "LOFTMAG2"}) f.BD(n);
    f.BS("LOFTPARAM");
    f.RC("LOFTNORMALS");
    f.BD("LATITUDE");
    f.BD("LONGITUDE");
    f.BD("NORTHDIRECTION");
    f.BL("TIMEZONE");
    for (const char* n : {"LIGHTGLYPHDISPLAY", "TILEMODELIGHTSYNCH", "DWFFRAME", "DGNFRAME"}) f.RC(n);
    f.B("REALWORLDSCALE");
    f.CMC("INTERFERECOLOR");
    f.H("INTERFEREOBJVS");
    f.H("INTERFEREVPVS");
    f.H("DRAGVS");
    f.RC("CSHADOW");
    f.BD("SHADOWPLANELOCATION");
  }
  // four values nobody has explained end the variables: in the data, or from
  // 2007 on after the last handle of the handle stream
  for (const char* n : {"(unknown BS 1)", "(unknown BS 2)", "(unknown BS 3)", "(unknown BS 4)"}) f.BS_after_handles(n);
}

// Runs the field list; a read past a stream's end names the last field read.
void read_fields(FieldReader& f) {
  // Catches a failed read and throws again with the number of fields read and the last one. For
  // example, "(after 120 fields, the last MENU = \"acad\")" shows where the list drifted from the
  // stream.
  try {
    field_list(f);
  } catch (const DecodeError& e) {
    const auto& done = f.fields();
    throw DecodeError(std::string(e.what()) + " (after " + std::to_string(done.size()) + " fields, the last " +
                      (done.empty() ? std::string("none") : done.back().name + " = " + done.back().value) + ")");
  }
}

// Little-endian. The top byte is cast to uint32_t before the 24-bit shift, so that shift is done
// on an unsigned value rather than an int.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// The streams of a framed section, its sentinels, size and CRC checked.
struct Streams {
  // From 2007 on the bytes are split. All three readers view the same data bytes, and open_streams
  // positions and limits them.
  bool split = false;
  BitReader data, strings, handles;
  std::size_t trailing = 0;  // bytes after the end sentinel
};

// Checks the frame before any field is read: the 16-byte sentinel, the RL size, the high RL where
// present, size bytes of data, an RS CRC and the complemented end sentinel. It throws DecodeError
// on the first mismatch.
Streams open_streams(std::span<const std::uint8_t> section, Version v, std::uint8_t maintenance, const Sentinel& start,
                     const std::string& what) {
  // The high size word is there in 2018, or in 2010 and later with a maintenance release above 3.
  const bool high_size = v == Version::R2018 || (v >= Version::R2010 && maintenance > 3);
  // The data starts after 20 bytes, or after 24 when the high size word is there.
  const std::size_t head = 16 + 4 + (high_size ? 4 : 0);
  // head + 2 + 16 is the length of a section with empty data, so anything shorter cannot hold the
  // CRC and the end sentinel.
  if (section.size() < head + 2 + 16 || std::memcmp(section.data(), start, 16) != 0)
    throw DecodeError("the " + what + " section does not start with its sentinel");
  const std::uint32_t size = le32(section, 16);
  // For a size of 0x350 and a head of 20, the section needs at least 20 + 0x350 + 18 bytes.
  if (head + size + 2 + 16 > section.size())
    throw DecodeError("the " + what + " size " + std::to_string(size) + " runs past the section");
  for (std::size_t k = 0; k < 16; ++k)
    if (section[head + size + 2 + k] != static_cast<std::uint8_t>(~start[k]))
      throw DecodeError("the " + what + " do not end with their sentinel after " + std::to_string(size) + " bytes");
  const std::uint16_t crc = static_cast<std::uint16_t>(section[head + size] | (section[head + size + 1] << 8));
  // The CRC starts at the size field, offset 16, and runs through the end of the data with seed
  // 0xC0C1. It covers neither sentinel.
  const std::uint16_t want = crc16(0xC0C1, section.subspan(16, head - 16 + size));
  if (crc != want) throw DecodeError(what + " CRC " + hex(crc) + " stored, " + hex(want) + " computed");

  const auto data = section.subspan(head, size);
  // All three readers start at the first data byte; trailing counts whatever follows the end
  // sentinel.
  Streams st{v >= Version::R2007, BitReader(data, what + " (data)"), BitReader(data, what + " (strings)"),
             BitReader(data, what + " (handles)"), section.size() - (head + size + 2 + 16)};
  if (!st.split) return st;
  BitReader& d = st.data;
  BitReader& s = st.strings;
  // The bit count is read from the data stream, which then carries on after it. The bit count is
  // used as an absolute bit position within the data.
  const std::uint64_t handles_at = d.RL();
  // The floor of 33 leaves room for the 32-bit RL itself plus the has-strings bit. The ceiling
  // keeps the handles inside the data.
  if (handles_at < 33 || handles_at > size * 8ull)
    throw DecodeError("the " + what + "' bit count " + std::to_string(handles_at) + " lies outside the section");
  // the string stream ends at the has-strings bit, right before the handles
  std::uint64_t strings_end = handles_at - 1;
  s.seek(strings_end);
  std::uint64_t strings_at = strings_end;
  // When the bit is set, a 16-bit length sits just before it. If that length has its top bit set,
  // a second RS before it holds the higher bits. For example, 0x8005 followed by 2 gives 5 | 2 <<
  // 15 = 0x10005 bits.
  if (s.B()) {
    strings_end -= 16;
    s.seek(strings_end);
    std::uint64_t length = s.RS();
    if (length & 0x8000) {
      strings_end -= 16;
      s.seek(strings_end);
      length = (length & 0x7FFF) | (static_cast<std::uint64_t>(s.RS()) << 15);
    }
    // The string stream may not reach back into the 32-bit RL at the start of the data.
    if (length > strings_end - 32) throw DecodeError("the " + what + "' string stream is longer than the data");
    strings_at = strings_end - length;
  }
  // With the bit clear, strings_at equals strings_end, and the string stream is empty.
  s.seek(strings_at);
  s.limit(strings_end);
  // The data stream stops where the strings begin, so a data read past it fails instead of running
  // into the text.
  d.limit(strings_at);
  // The handle stream runs from the bit count to the end of the data.
  st.handles.seek(handles_at);
  return st;
}

}  // namespace

// A linear search that returns the first field with that name and throws when there is none.
const HeaderField& HeaderVariables::at(const std::string& name) const {
  for (const HeaderField& f : fields)
    if (f.name == name) return f;
  throw DecodeError("the header variables have no field " + name);
}

// The bits left in each stream after the last field are kept for layout_problems, which judges
// them.
HeaderVariables decode_header_variables(std::span<const std::uint8_t> section, Version v, std::uint8_t maintenance) {
  Streams st = open_streams(section, v, maintenance, kHeaderStart, "header variables");
  HeaderVariables out;
  out.split_streams = st.split;
  // Passing null before 2007 makes FieldReader read text and handles from the data stream.
  FieldReader f(v, st.data, st.split ? &st.strings : nullptr, st.split ? &st.handles : nullptr);
  read_fields(f);
  out.fields = f.take();
  out.data_left = st.data.end() - st.data.position();
  if (st.split) {
    out.strings_left = st.strings.end() - st.strings.position();
    out.handles_left = st.handles.end() - st.handles.position();
  }
  return out;
}

Classes decode_classes(std::span<const std::uint8_t> section, Version v, std::uint8_t maintenance) {
  Streams st = open_streams(section, v, maintenance, kClassesStart, "classes");
  Classes out;
  out.trailing_bytes = st.trailing;
  BitReader& d = st.data;
  BitReader* s = st.split ? &st.strings : nullptr;
  // From 2007 on text comes from the string stream; otherwise it is read as TV from the data, with
  // its flag set from 2004 on.
  auto text = [&] { return s ? s->TU() : d.TV(v >= Version::R2004); };
  if (v >= Version::R2004) {
    // From 2004 on a BS with the highest class number comes first, then two RCs and a bit that are
    // skipped.
    out.max_number = static_cast<std::uint32_t>(d.BS());
    d.RC();
    d.RC();
    d.B();
  }
  // up to 2000 the classes run to the end of the data; later the highest
  // class number says how many there are
  auto more = [&] {
    // For example, a max_number of 502 reads three classes, because the loop runs while the count
    // plus 500 is at most 502.
    if (v >= Version::R2004) return out.classes.size() + 500 <= out.max_number;
    // Before 2004 the loop stops when fewer than 8 bits remain.
    return d.end() - d.position() >= 8;
  };
  while (more()) {
    ClassInfo c;
    c.number = static_cast<std::uint32_t>(d.BS());
    d.BS();  // proxy flags
    c.application = text();
    c.cpp_name = text();
    c.dxf_name = text();
    d.B();  // was a zombie
    c.entity = d.BS() == 0x1F2;
    // From 2004 on each class carries five BLs, of which the last two are skipped.
    if (v >= Version::R2004) {
      c.instances = d.BL();
      c.dwg_version = d.BL();
      c.maintenance_version = d.BL();
      d.BL();
      d.BL();
    }
    out.classes.push_back(c);
  }
  out.data_left = d.end() - d.position();
  if (s) out.strings_left = s->end() - s->position();
  return out;
}

// The fixed numbers are tried first, then the numbers of the decoded classes. So 19 gives "LINE",
// and a number found in neither, such as 600, gives "type 600".
std::string object_type_name(std::uint32_t type, const Classes& classes) {
  static const std::pair<std::uint32_t, const char*> kFixed[] = {{1, "TEXT"},
                                                                 {2, "ATTRIB"},
                                                                 {3, "ATTDEF"},
                                                                 {4, "BLOCK"},
                                                                 {5, "ENDBLK"},
                                                                 {6, "SEQEND"},
                                                                 {7, "INSERT"},
                                                                 {10, "VERTEX_2D"},
                                                                 {11, "VERTEX_3D"},
                                                                 {12, "VERTEX_MESH"},
                                                                 {13, "VERTEX_PFACE"},
                                                                 {14, "VERTEX_PFACE_FACE"},
                                                                 {15, "POLYLINE_2D"},
                                                                 {16, "POLYLINE_3D"},
                                                                 {17, "ARC"},
                                                                 {18, "CIRCLE"},
                                                                 {19, "LINE"},
                                                                 {27, "POINT"},
                                                                 {28, "3DFACE"},
                                                                 {29, "POLYLINE_PFACE"},
                                                                 {30, "POLYLINE_MESH"},
                                                                 {31, "SOLID"},
                                                                 {34, "VIEWPORT"},
                                                                 {42, "DICTIONARY"},
                                                                 {44, "MTEXT"},
                                                                 {48, "BLOCK_CONTROL"},
                                                                 {49, "BLOCK_HEADER"},
                                                                 {50, "LAYER_CONTROL"},
                                                                 {51, "LAYER"},
                                                                 {52, "STYLE_CONTROL"},
                                                                 {53, "STYLE"},
                                                                 {56, "LTYPE_CONTROL"},
                                                                 {57, "LTYPE"},
                                                                 {60, "VIEW_CONTROL"},
                                                                 {61, "VIEW"},
                                                                 {62, "UCS_CONTROL"},
                                                                 {63, "UCS"},
                                                                 {64, "VPORT_CONTROL"},
                                                                 {65, "VPORT"},
                                                                 {66, "APPID_CONTROL"},
                                                                 {67, "APPID"},
                                                                 {68, "DIMSTYLE_CONTROL"},
                                                                 {69, "DIMSTYLE"},
                                                                 {70, "VX_CONTROL"},
                                                                 {71, "VX_TABLE_RECORD"},
                                                                 {72, "GROUP"},
                                                                 {73, "MLINESTYLE"},
                                                                 {77, "LWPOLYLINE"},
                                                                 {79, "XRECORD"},
                                                                 {80, "ACDBPLACEHOLDER"},
                                                                 {82, "LAYOUT"}};
  for (const auto& [number, name] : kFixed)
    if (number == type) return name;
  for (const ClassInfo& c : classes.classes)
    if (c.number == type) return c.dxf_name;
  return "type " + std::to_string(type);
}

// Lists how the streams end, in words. An empty list means the layout fits the padding rule
// described below.
std::vector<std::string> layout_problems(const HeaderVariables& h) {
  std::vector<std::string> out;
  const std::string last = h.fields.empty() ? "(none)" : h.fields.back().name;
  // AutoCAD pads to the next byte, and by a whole byte when the last field
  // ends on a byte boundary
  if (!h.split_streams) {
    // One stream: at most 8 bits of padding may follow the last field.
    if (h.data_left > 8)
      out.push_back(std::to_string(h.data_left) + " bits of data follow the last field (" + last + ")");
    return out;
  }
  // Split streams: the data must end exactly where the strings begin, and every bit of the string
  // stream must have been read. Only the handle stream may keep up to 8 bits of padding.
  if (h.data_left != 0)
    out.push_back(std::to_string(h.data_left) + " bits lie between the last data field and the strings");
  if (h.strings_left != 0) out.push_back(std::to_string(h.strings_left) + " bits of the string stream were not read");
  if (h.handles_left > 8)
    out.push_back(std::to_string(h.handles_left) + " bits of the handle stream follow the last handle");
  return out;
}

// The 0x15-byte prefix and the 4-byte count put the record number at 0x19, the address at 0x1A and
// the size at 0x1E, so the record ends at 0x22.
std::span<const std::uint8_t> r2000_header_section(std::span<const std::uint8_t> file) {
  // locator record 0: RC number, RL address, RL size, after the 0x15-byte prefix and the RL count
  if (file.size() < 0x22) throw DecodeError("the file is too short for an AutoCAD 2000 file header");
  const std::uint32_t address = le32(file, 0x1A), size = le32(file, 0x1E);
  // The record number must be 0. Comparing size with file.size() - address, rather than summing
  // them, means address + size cannot wrap around.
  if (file[0x19] != 0 || address > file.size() || size > file.size() - address)
    throw DecodeError("the header variables locator record is damaged");
  return file.subspan(address, size);
}

}  // namespace dwg_decoder
