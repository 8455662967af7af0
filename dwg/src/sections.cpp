// The sections other than the objects. Each function returns the section's
// complete bytes, with its sentinels and CRC where it has them. The header
// variables and the classes list their fields once, with the versions that
// carry each.
#include <cmath>
#include <cstring>
#include <numbers>

#include "dwg/bit_writer.h"
#include "dwg/crc.h"
#include "dim_values.h"
#include "drawing.h"

namespace dwg::detail {
namespace {

using Sentinel = std::array<std::uint8_t, 16>;

constexpr Sentinel kFileHeaderEnd = {0x95, 0xA0, 0x4E, 0x28, 0x99, 0x82, 0x1A, 0xE5,
                                     0x5E, 0x41, 0xE0, 0x5F, 0x9D, 0x3A, 0x4D, 0x00};
constexpr Sentinel kHeaderVarsStart = {0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9,
                                       0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F};
constexpr Sentinel kClassesStart = {0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5,
                                    0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};
constexpr Sentinel kSecondHeaderStart = {0xD4, 0x7B, 0x21, 0xCE, 0x28, 0x93, 0x9F, 0xBF,
                                         0x53, 0x24, 0x40, 0x09, 0x12, 0x3C, 0xAA, 0x01};

// Every end sentinel is the bitwise complement of its start sentinel.
Sentinel complement(const Sentinel& s) {
  Sentinel r{};
  for (std::size_t i = 0; i < s.size(); ++i) r[i] = static_cast<std::uint8_t>(~s[i]);
  return r;
}

void append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> b) {
  out.insert(out.end(), b.begin(), b.end());
}
void append_rs(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void append_rl(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}
void append_rll(std::vector<std::uint8_t>& out, std::uint64_t v) {
  append_rl(out, static_cast<std::uint32_t>(v));
  append_rl(out, static_cast<std::uint32_t>(v >> 32));
}

// The file header byte after the maintenance release: 1 up to 2000, 3 from 2004.
constexpr std::uint8_t kFileHeaderByte0C = 1;
// Section locator records of a 2000 file.
// The section locators: header variables, classes, object map, free space,
// template and, from 2000 on, the auxiliary header.
constexpr std::uint32_t locator_count(Version v) {
  return since(v, Version::R2000) ? 6 : 5;
}
// Header variables AutoCAD writes without documenting them: the first four
// are ratios between its unit names, the next a count.
constexpr double kUnitRatio1 = 412148564080.0;
constexpr double kUnitRatio2 = 1.0, kUnitRatio3 = 1.0, kUnitRatio4 = 1.0;
constexpr std::int32_t kUndocumentedCount = 24;
// Paper size limits of the metric template (A3 landscape), in millimetres.
constexpr double kLimitsWidth = 420, kLimitsHeight = 297;
// Extents of a space that holds nothing.
constexpr Point3 kNoExtentsMin{1e20, 1e20, 1e20}, kNoExtentsMax{-1e20, -1e20, -1e20};
constexpr Point3 kOrigin{0, 0, 0}, kWorldXAxis{1, 0, 0}, kWorldYAxis{0, 1, 0};
// FLAGS: CELWEIGHT ByLayer (29), round end caps and joins, plot styles by colour
constexpr std::int32_t kHeaderFlags = 0x2A1D;
constexpr std::int32_t kTreeDepth = 3020;
constexpr double kLensLength = 50.0;

void write_3bd(BitWriter& w, const Point3& p) {
  w.BD3(p.x, p.y, p.z);
}

// The streams of a section: up to 2004 handles go inline with the data; from
// 2007 on the data starts with its size in bits, text goes to the string
// stream and handles (except HANDSEED) to the handle stream.
class SectionFields : public FieldWriter {
 public:
  explicit SectionFields(Version v) : FieldWriter(v) {
    if (unicode(v)) data_.RL(0);  // bit size, patched in framed()
  }
  void handle(std::uint8_t code, std::uint64_t value) {
    if (unicode(version_))
      add_handle(code, value);
    else
      data_.H(code, value);
  }
  // Where fields that close the section go: the data up to 2004; from 2007
  // on the end of the handle stream, after the last handle.
  BitWriter& after_handles() { return unicode(version_) ? tail_ : data_; }
  // sentinel | RL size | [RL high size] | data (padded) | RS CRC | end sentinel
  std::vector<std::uint8_t> framed(const Sentinel& start) {
    if (unicode(version_)) {
      const auto bits = static_cast<std::uint32_t>(join_streams());
      data_.patch_bits(0, __builtin_bswap32(bits), 32);
      data_.append(tail_);
    }
    data_.pad_to_byte();
    std::vector<std::uint8_t> out;
    out.reserve(data_.byte_size() + 42);
    append(out, start);
    const std::size_t crc_from = out.size();
    append_rl(out, static_cast<std::uint32_t>(data_.byte_size()));
    if (has_high_size(version_)) append_rl(out, 0);
    append(out, data_.bytes());
    append_rs(out, crc16(kCrcSeed, std::span(out).subspan(crc_from)));
    append(out, complement(start));
    return out;
  }

 private:
  BitWriter tail_;
};

}  // namespace

std::vector<std::uint8_t> file_header(const Locators& loc, std::uint32_t preview_address, Version v) {
  std::vector<std::uint8_t> h;
  const char* magic = version_id(v);
  h.insert(h.end(), magic, magic + 6);
  h.insert(h.end(), 5, 0);
  h.push_back(maintenance_byte(v));
  h.push_back(kFileHeaderByte0C);
  append_rl(h, preview_address);
  h.push_back(writer_release(v));
  h.push_back(0);
  append_rs(h, kCodePage);
  append_rl(h, locator_count(v));
  const Locator recs[] = {loc.header_vars, loc.classes, loc.object_map, loc.free_space, loc.template_, loc.aux_header};
  for (std::uint8_t i = 0; i < locator_count(v); ++i) {
    h.push_back(i);
    append_rl(h, recs[i].address);
    append_rl(h, recs[i].size);
  }
  append_rs(h, crc16(kCrcSeed, h));
  append(h, kFileHeaderEnd);
  return h;
}

std::vector<std::uint8_t> aux_header(const Drawing& d, Version v) {
  const std::uint16_t release = writer_release(v);
  // 2018 widens the maintenance numbers to 32 bits
  auto maintenance = [&](std::vector<std::uint8_t>& a) {
    if (since(v, Version::R2018))
      append_rl(a, 0);
    else
      append_rs(a, 0);
  };
  std::vector<std::uint8_t> a;
  a.push_back(0xFF);
  a.push_back(0x77);
  a.push_back(0x01);
  append_rs(a, release);
  maintenance(a);
  append_rl(a, 1);  // number of saves
  append_rl(a, 0xFFFFFFFF);
  append_rs(a, 1);  // saves part 1
  append_rs(a, 0);  // saves part 2
  append_rl(a, 0);
  for (int k = 0; k < 2; ++k) {  // release/maintenance pair, twice
    append_rs(a, release);
    maintenance(a);
  }
  for (std::uint16_t s : {4, 0x565, 5, 0x893, 0, 1}) append_rs(a, s);
  for (int k = 0; k < 5; ++k) append_rl(a, 0);
  for (int k = 0; k < 2; ++k) {  // created, updated
    append_rl(a, static_cast<std::uint32_t>(d.created.day));
    append_rl(a, static_cast<std::uint32_t>(d.created.ms));
  }
  append_rl(a, d.handseed < 0x7FFFFFFF ? static_cast<std::uint32_t>(d.handseed) : 0xFFFFFFFF);
  append_rl(a, 0);  // educational plot stamp
  append_rs(a, 0);
  append_rs(a, 1);  // saves part 1 - part 2
  for (int k = 0; k < 3; ++k) append_rl(a, 0);
  append_rl(a, 1);  // number of saves
  for (int k = 0; k < 4; ++k) append_rl(a, 0);
  return a;
}

std::vector<std::uint8_t> header_variables(const Drawing& d, Version v) {
  using namespace handle;
  SectionFields f(v);
  BitWriter& w = f.data();
  if (since(v, Version::R2013)) w.BLL(0);  // REQUIREDVERSIONS
  w.BD(kUnitRatio1);
  w.BD(kUnitRatio2);
  w.BD(kUnitRatio3);
  w.BD(kUnitRatio4);
  f.text("m");
  f.text("");
  f.text("");
  f.text("");
  const bool r14 = until(v, Version::R14);
  if (r14) {
    // as AutoCAD's R14 files have them
    w.BL(0);
    w.BL(0);
    w.BS(256);
  } else {
    w.BL(kUndocumentedCount);
    w.BL(0);
  }
  if (!paged(v)) f.handle(kHardPointer, 0);  // current viewport entity header
  w.B(true);                                 // DIMASO
  w.B(true);                                 // DIMSHO
  if (r14) w.B(false);                       // DIMSAV
  // PLINEGEN ORTHOMODE REGENMODE FILLMODE QTEXTMODE PSLTSCALE LIMCHECK
  for (bool b : {0, 0, 1, 1, 0, 1, 0}) w.B(b);
  if (r14) w.B(false);                 // BLIPMODE
  if (paged(v)) w.B(false);            // undocumented
  for (bool b : {1, 0, 0, 0}) w.B(b);  // USRTIMER SKPOLY ANGDIR SPLFRAME
  if (r14) {
    w.B(true);  // ATTREQ
    w.B(true);  // ATTDIA
  }
  w.B(false);                       // MIRRTEXT
  w.B(true);                        // WORLDVIEW
  if (r14) w.B(false);              // WIREFRAME
  for (bool b : {1, 0, 1}) w.B(b);  // TILEMODE PLIMCHECK VISRETAIN
  if (r14) w.B(true);               // DELOBJ
  w.B(false);                       // DISPSILH
  w.B(false);                       // PELLIPSE
  w.BS(1);                          // PROXYGRAPHICS
  if (r14) w.BS(2);                 // DRAGMODE: auto
  w.BS(kTreeDepth);                 // TREEDEPTH
  w.BS(2);                          // LUNITS: decimal
  w.BS(d.linear_precision);
  w.BS(0);           // AUNITS
  w.BS(0);           // AUPREC
  if (r14) w.BS(0);  // OSMODE: none
  w.BS(1);           // ATTMODE
  if (r14) w.BS(1);  // COORDS
  w.BS(0);           // PDMODE
  if (r14) w.BS(1);  // PICKSTYLE
  if (paged(v)) {
    w.BL(0);  // undocumented
    w.BL(0);
    w.BL(0);
  }
  // USERI1-5 SPLINESEGS SURFU SURFV SURFTYPE SURFTAB1 SURFTAB2 SPLINETYPE
  // SHADEDGE SHADEDIF UNITMODE MAXACTVP ISOLINES CMLJUST TEXTQLTY
  for (int s : {0, 0, 0, 0, 0, 8, 6, 6, 6, 6, 6, 6, 3, 70, 0, 64, 4, 0, 50}) w.BS(s);
  // LTSCALE TEXTSIZE TRACEWID SKETCHINC FILLETRAD THICKNESS ANGBASE PDSIZE
  // PLINEWID USERR1-5 CHAMFERA-D FACETRES CMLSCALE CELTSCALE
  for (double x :
       {1.0, 2.5, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.5, 20.0, 1.0})
    w.BD(x);
  f.text("acad");       // MENU
  w.BL(d.created.day);  // TDCREATE
  w.BL(d.created.ms);
  w.BL(d.created.day);  // TDUPDATE
  w.BL(d.created.ms);
  if (paged(v)) {
    w.BL(0);  // undocumented
    w.BL(0);
    w.BL(0);
  }
  w.BL(0);  // TDINDWG
  w.BL(0);
  w.BL(0);  // TDUSRTIMER
  w.BL(0);
  f.color(kColorByLayer);                                    // CECOLOR
  w.H(kOwnHandle, d.handseed);                               // HANDSEED, always in the data stream
  f.handle(kHardPointer, d.layer);                           // CLAYER
  f.handle(kHardPointer, kStyleStandard);                    // TEXTSTYLE
  f.handle(kHardPointer, kLtypeByLayer);                     // CELTYPE
  if (unicode(v)) f.handle(kHardPointer, kMaterialByLayer);  // CMATERIAL
  f.handle(kHardPointer, kDimstyleStandard);
  f.handle(kHardPointer, kMlineStyleStandard);
  if (!r14) w.BD(0.0);          // PSVPSCALE
  write_3bd(w, kOrigin);        // PINSBASE
  write_3bd(w, kNoExtentsMin);  // PEXTMIN
  write_3bd(w, kNoExtentsMax);  // PEXTMAX
  w.RD2(0, 0);                  // PLIMMIN
  w.RD2(kLimitsWidth, kLimitsHeight);
  w.BD(0);                    // PELEVATION
  write_3bd(w, kOrigin);      // PUCSORG
  write_3bd(w, kWorldXAxis);  // PUCSXDIR
  write_3bd(w, kWorldYAxis);  // PUCSYDIR
  f.handle(kHardPointer, 0);  // PUCSNAME
  if (!r14) {
    f.handle(kHardPointer, 0);                          // PUCSORTHOREF
    w.BS(0);                                            // PUCSORTHOVIEW
    f.handle(kHardPointer, 0);                          // PUCSBASE
    for (int k = 0; k < 6; ++k) write_3bd(w, kOrigin);  // PUCSORGTOP..BACK
  }
  write_3bd(w, kOrigin);  // INSBASE
  write_3bd(w, d.extents.min);
  write_3bd(w, d.extents.max);
  w.RD2(0, 0);  // LIMMIN
  w.RD2(kLimitsWidth, kLimitsHeight);
  w.BD(0);                    // ELEVATION
  write_3bd(w, kOrigin);      // UCSORG
  write_3bd(w, kWorldXAxis);  // UCSXDIR
  write_3bd(w, kWorldYAxis);  // UCSYDIR
  f.handle(kHardPointer, 0);  // UCSNAME
  if (r14) {
    write_dim_flags_r14(f);
    f.handle(kHardPointer, kStyleStandard);  // DIMTXSTY
    write_dim_values_r14(f);
  } else {
    f.handle(kHardPointer, 0);                          // UCSORTHOREF
    w.BS(0);                                            // UCSORTHOVIEW
    f.handle(kHardPointer, 0);                          // UCSBASE
    for (int k = 0; k < 6; ++k) write_3bd(w, kOrigin);  // UCSORGTOP..BACK
    write_dim_values(f);
    f.handle(kHardPointer, kStyleStandard);                 // DIMTXSTY
    for (int k = 0; k < 4; ++k) f.handle(kHardPointer, 0);  // DIMLDRBLK DIMBLK DIMBLK1 DIMBLK2
    if (unicode(v))
      for (int k = 0; k < 3; ++k) f.handle(kHardPointer, 0);  // DIMLTYPE DIMLTEX1 DIMLTEX2
    w.BS(-2);                                                 // DIMLWD ByBlock
    w.BS(-2);                                                 // DIMLWE ByBlock
  }
  for (std::uint64_t h : {kBlockControl, kLayerControl, kStyleControl, kLtypeControl, kViewControl, kUcsControl,
                          kVportControl, kAppidControl, kDimstyleControl})
    f.handle(kHardOwner, h);
  if (!paged(v)) f.handle(kHardOwner, kVxControl);
  f.handle(kHardPointer, kGroupDict);
  f.handle(kHardPointer, kMlineStyleDict);
  f.handle(kHardOwner, kNamedObjects);
  if (!r14) {
    w.BS(1);     // TSTACKALIGN
    w.BS(70);    // TSTACKSIZE
    f.text("");  // HYPERLINKBASE
    f.text("");  // STYLESHEET
    f.handle(kHardPointer, kLayoutDict);
    f.handle(kHardPointer, kPlotSettingsDict);
    f.handle(kHardPointer, kPlotStyleDict);
  }
  if (paged(v)) {
    f.handle(kHardPointer, kMaterialDict);
    f.handle(kHardPointer, kColorDict);
  }
  if (unicode(v)) f.handle(kHardPointer, kVisualStyleDict);
  if (since(v, Version::R2013)) f.handle(kHardPointer, 0);  // undocumented
  if (!r14) {
    w.BL(kHeaderFlags);  // FLAGS
    w.BS(d.units);       // INSUNITS
    w.BS(0);             // CEPSNTYPE: ByLayer
    f.text(d.fingerprint_guid);
    f.text(d.version_guid);
  }
  if (paged(v)) {
    // SORTENTS INDEXCTL HIDETEXT XCLIPFRAME DIMASSOC HALOGAP
    for (int b : {127, 0, 1, 0, 2, 0}) w.RC(static_cast<std::uint8_t>(b));
    w.BS(257);   // OBSCOLOR: none
    w.BS(257);   // INTERSECTIONCOLOR: none
    w.RC(0);     // OBSLTYPE
    w.RC(0);     // INTERSECTIONDISPLAY
    f.text("");  // PROJECTNAME
  }
  f.handle(kHardPointer, kPaperSpace);
  f.handle(kHardPointer, kModelSpace);
  f.handle(kHardPointer, kLtypeByLayer);
  f.handle(kHardPointer, kLtypeByBlock);
  f.handle(kHardPointer, kLtypeContinuous);
  if (unicode(v)) {
    w.B(false);  // CAMERADISPLAY
    w.BL(0);     // undocumented
    w.BL(0);
    w.BD(0);
    // STEPSPERSEC STEPSIZE 3DDWFPREC LENSLENGTH CAMERAHEIGHT
    for (double x : {2.0, 6.0, 2.0, kLensLength, 0.0}) w.BD(x);
    w.RC(1);                     // SOLIDHIST
    w.RC(1);                     // SHOWHIST
    w.BD(0.25);                  // PSOLWIDTH
    w.BD(4.0);                   // PSOLHEIGHT
    w.BD(std::numbers::pi / 2);  // LOFTANG1
    w.BD(std::numbers::pi / 2);  // LOFTANG2
    w.BD(0);                     // LOFTMAG1
    w.BD(0);                     // LOFTMAG2
    w.BS(7);                     // LOFTPARAM
    w.RC(1);                     // LOFTNORMALS
    w.BD(37.795);                // LATITUDE
    w.BD(-122.394);              // LONGITUDE
    w.BD(0);                     // NORTHDIRECTION
    w.BL(-8000);                 // TIMEZONE
    w.RC(1);                     // LIGHTGLYPHDISPLAY
    w.RC(1);                     // TILEMODELIGHTSYNCH
    w.RC(2);                     // DWFFRAME
    w.RC(2);                     // DGNFRAME
    w.B(false);                  // undocumented
    f.color(1);                  // INTERFERECOLOR: red
    f.handle(kHardPointer, 0);   // INTERFEREOBJVS
    f.handle(kHardPointer, 0);   // INTERFEREVPVS
    f.handle(kHardPointer, 0);   // DRAGVS
    w.RC(0);                     // CSHADOW
    w.BD(0);                     // SHADOWPLANELOCATION
  }
  // four values nobody has explained (AutoCAD writes arbitrary ones) end
  // the variables; from 2007 on they follow the handles, as in AutoCAD's files
  for (int k = 0; k < 4; ++k) f.after_handles().BS(-1);
  return f.framed(kHeaderVarsStart);
}

std::vector<std::uint8_t> classes_section(Version v) {
  // `since`: the first file version that lists the class; the class's own
  // version numbers are the ones AutoCAD writes. R14 drawings list the 2000
  // classes too: libdxfrw refuses a drawing whose class list is empty.
  struct Class {
    std::uint16_t number;
    const char* cpp_name;
    const char* dxf_name;
    std::int32_t instances;
    Version since;
    std::int32_t version, maintenance;
  };
  static constexpr Class kClasses[] = {
      {type::kDictionaryWithDefault, "AcDbDictionaryWithDefault", "ACDBDICTIONARYWDFLT", 1, Version::R14, 22, 42},
      {type::kPlaceholder, "AcDbPlaceHolder", "ACDBPLACEHOLDER", 1, Version::R14, 22, 42},
      {type::kLayout, "AcDbLayout", "LAYOUT", 2, Version::R14, 22, 42},
      {type::kMaterial, "AcDbMaterial", "MATERIAL", 3, Version::R2004, 23, 14},
  };
  SectionFields f(v);
  BitWriter& w = f.data();
  if (paged(v)) {
    std::uint16_t highest = 0;
    for (const Class& c : kClasses)
      if (since(v, c.since)) highest = c.number;
    w.BS(highest);
    w.RC(0);
    w.RC(0);
    w.B(true);
  }
  for (const Class& c : kClasses) {
    if (!since(v, c.since)) continue;
    w.BS(c.number);
    w.BS(0);  // proxy flags
    f.text("ObjectDBX Classes");
    f.text(c.cpp_name);
    f.text(c.dxf_name);
    w.B(false);   // was a zombie
    w.BS(0x1F3);  // produces objects, not entities
    if (paged(v)) {
      w.BL(c.instances);
      w.BL(c.version);
      w.BL(c.maintenance);
      w.BL(0);
      w.BL(0);
    }
  }
  std::vector<std::uint8_t> out = f.framed(kClassesStart);
  // AutoCAD's classes section of the paged versions ends with eight zero
  // bytes after the end sentinel; readers that skip to the next byte after
  // the class list before the CRC rely on them.
  if (paged(v)) out.insert(out.end(), 8, 0);
  return out;
}

std::vector<std::uint8_t> second_header(const Locators& loc, std::uint32_t address, const Drawing& d) {
  using namespace handle;
  BitWriter w;
  w.RL(0);  // size, patched below
  w.BL(address);
  const Version v = d.version;
  for (char c : std::string_view(version_id(v))) w.RC(static_cast<std::uint8_t>(c));
  for (int k = 0; k < 5; ++k) w.RC(0);
  w.RC(maintenance_byte(v));
  w.RC(kFileHeaderByte0C);
  w.BS(writer_release(v));  // (writer maintenance << 8) | writer release
  w.RS(kCodePage);
  w.BS(locator_count(v));
  const Locator recs[] = {loc.header_vars, loc.classes, loc.object_map, loc.free_space, Locator{}, loc.aux_header};
  for (std::uint8_t i = 0; i < locator_count(v); ++i) {
    w.RC(i);
    w.BL(recs[i].address);
    w.BL(recs[i].size);
  }
  const std::uint64_t handles[14] = {d.handseed,   kBlockControl, kLayerControl,   kStyleControl, kLtypeControl,
                                     kViewControl, kUcsControl,   kVportControl,   kAppidControl, kDimstyleControl,
                                     kVxControl,   kNamedObjects, kMlineStyleDict, kGroupDict};
  w.BS(14);
  for (std::uint8_t i = 0; i < 14; ++i) {
    unsigned n = 0;
    for (std::uint64_t t = handles[i]; t != 0; t >>= 8) ++n;
    w.RC(static_cast<std::uint8_t>(n));
    w.RC(i);
    for (unsigned k = n; k-- > 0;) w.RC(static_cast<std::uint8_t>(handles[i] >> (8 * k)));
  }
  w.pad_to_byte();
  // size = bytes between the sentinels: this data, the CRC and 8 junk bytes
  constexpr std::uint32_t kJunkBytes = 8;
  const std::uint32_t size = static_cast<std::uint32_t>(w.byte_size() + 2 + kJunkBytes);
  w.patch_bits(0, __builtin_bswap32(size), 32);
  std::vector<std::uint8_t> out;
  append(out, kSecondHeaderStart);
  append(out, w.bytes());
  append_rs(out, crc16(kCrcSeed, w.bytes()));
  out.insert(out.end(), kJunkBytes, 0);
  append(out, complement(kSecondHeaderStart));
  return out;
}

std::vector<std::uint8_t> template_section(Version v) {
  // no description; MEASUREMENT = metric. 2007 on stores the measurement
  // before a 32-bit description length.
  if (since(v, Version::R2007)) return {1, 0, 0, 0, 0, 0};
  return {0, 0, 1, 0};
}

namespace {

// Text of the summary and application info: a 16-bit count that includes
// the terminator, then 8-bit characters up to 2004, UTF-16 after.
void append_info_text(std::vector<std::uint8_t>& out, std::string_view s, Version v) {
  append_rs(out, static_cast<std::uint16_t>(s.size() + 1));
  for (char c : s) {
    out.push_back(static_cast<std::uint8_t>(c));
    if (unicode(v)) out.push_back(0);
  }
  out.push_back(0);
  if (unicode(v)) out.push_back(0);
}

}  // namespace

std::vector<std::uint8_t> summary_info(const Drawing& d, Version v) {
  std::vector<std::uint8_t> s;
  // title, subject, author, keywords, comments, last saved by, revision, hyperlink base
  for (int k = 0; k < 8; ++k) append_info_text(s, "", v);
  append_rl(s, 0);  // total editing time: days, milliseconds
  append_rl(s, 0);
  for (int k = 0; k < 2; ++k) {  // created, modified
    append_rl(s, static_cast<std::uint32_t>(d.created.day));
    append_rl(s, static_cast<std::uint32_t>(d.created.ms));
  }
  append_rs(s, 0);  // no custom properties
  append_rl(s, 0);
  append_rl(s, 0);
  return s;
}

std::vector<std::uint8_t> app_info(Version v) {
  // the same form AutoCAD writes for every version from 2004 on: UTF-16 texts
  const Version text = Version::R2010;
  std::vector<std::uint8_t> a;
  append_rl(a, 3);
  append_info_text(a, "AppInfoDataList", text);
  append_rl(a, 2);
  a.insert(a.end(), 16, 0);  // checksum of the comment (none)
  append_info_text(a, "", text);
  a.insert(a.end(), 16, 0);  // checksum of the product information (none)
  append_info_text(a,
                   std::string("<ProductInformation name =\"Veloxa\" build_version=\"1.0\" registry_version=\"") +
                       version_id(v) + "\"/>",
                   text);
  return a;
}

std::vector<std::uint8_t> rev_history() {
  std::vector<std::uint8_t> r(16, 0);
  r[8] = 1;
  return r;
}

std::vector<std::uint8_t> free_space(const Drawing& d, Version v, std::uint64_t objects) {
  std::vector<std::uint8_t> f;
  const bool wide = since(v, Version::R2010);
  auto number = [&](std::uint64_t n) {
    if (wide)
      append_rll(f, n);
    else
      append_rl(f, static_cast<std::uint32_t>(n));
  };
  number(0);
  number(objects);  // approximate number of objects
  append_rl(f, static_cast<std::uint32_t>(d.created.day));
  append_rl(f, static_cast<std::uint32_t>(d.created.ms));
  if (!wide) append_rl(f, 0);  // offset of the objects in their section
  f.push_back(4);
  for (std::uint64_t n : {0x32ull, 0ull, 0x64ull, 0ull, 0x200ull, 0ull, 0xFFFFFFFFull, 0ull}) number(n);
  return f;
}

}  // namespace dwg::detail
