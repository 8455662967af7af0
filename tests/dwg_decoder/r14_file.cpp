#include "r14_file.h"

#include <cstring>
#include <stdexcept>

namespace dwg_decoder::r14 {
namespace {

std::uint16_t crc_arc(std::uint16_t crc, std::span<const std::uint8_t> data) {
  for (std::uint8_t b : data) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  if (at + 4 > b.size()) throw std::runtime_error("read past the end at " + std::to_string(at));
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

class Bits {
 public:
  explicit Bits(std::span<const std::uint8_t> d) : d_(d) {}
  std::uint64_t pos() const { return pos_; }
  unsigned bit() {
    if (pos_ / 8 >= d_.size()) throw std::runtime_error("header variables end too early");
    const unsigned v = d_[pos_ / 8] >> (7 - pos_ % 8) & 1;
    ++pos_;
    return v;
  }
  std::uint64_t bits(int n) {
    std::uint64_t v = 0;
    while (n-- > 0) v = v << 1 | bit();
    return v;
  }
  std::uint8_t RC() { return static_cast<std::uint8_t>(bits(8)); }
  std::uint16_t RS() { return static_cast<std::uint16_t>(RC() | RC() << 8); }
  std::uint32_t RL() { return RS() | static_cast<std::uint32_t>(RS()) << 16; }
  double RD() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(RC()) << (8 * i);
    double d;
    std::memcpy(&d, &v, 8);
    return d;
  }
  double BS() {
    switch (bits(2)) {
      case 0:
        return static_cast<std::int16_t>(RS());
      case 1:
        return RC();
      case 2:
        return 0;
      default:
        return 256;
    }
  }
  double BL() {
    switch (bits(2)) {
      case 0:
        return static_cast<std::int32_t>(RL());
      case 1:
        return RC();
      case 2:
        return 0;
      default:
        throw std::runtime_error("BL with code 3");
    }
  }
  double BD() {
    switch (bits(2)) {
      case 0:
        return RD();
      case 1:
        return 1.0;
      case 2:
        return 0.0;
      default:
        throw std::runtime_error("BD with code 3");
    }
  }
  std::string TV() {
    const auto n = static_cast<std::size_t>(BS());
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(RC()));
    return s;
  }
  std::uint64_t H() {
    bits(4);  // code
    const int n = static_cast<int>(bits(4));
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | RC();
    return v;
  }

 private:
  std::span<const std::uint8_t> d_;
  std::uint64_t pos_ = 0;
};

}  // namespace

FileHeader read_file_header(std::span<const std::uint8_t> f) {
  if (f.size() < 0x19) throw std::runtime_error("too short for a file header");
  FileHeader h;
  h.version.assign(f.begin(), f.begin() + 6);
  h.maintenance = f[0x0B];
  h.byte_0c = f[0x0C];
  h.preview_address = le32(f, 0x0D);
  h.codepage = static_cast<std::uint16_t>(f[0x13] | f[0x14] << 8);
  const std::uint32_t count = le32(f, 0x15);
  if (count > 16) throw std::runtime_error("implausible locator count " + std::to_string(count));
  std::size_t at = 0x19;
  for (std::uint32_t i = 0; i < count; ++i, at += 9) {
    if (at + 9 > f.size()) throw std::runtime_error("locators past the end");
    h.locators.push_back({f[at], le32(f, at + 1), le32(f, at + 5)});
  }
  if (at + 2 + 16 > f.size()) throw std::runtime_error("file header CRC past the end");
  const std::uint16_t stored = static_cast<std::uint16_t>(f[at] | f[at + 1] << 8);
  h.crc_ok = crc_arc(0xC0C1, f.first(at)) == stored;
  static constexpr std::uint8_t kEnd[16] = {0x95, 0xA0, 0x4E, 0x28, 0x99, 0x82, 0x1A, 0xE5,
                                            0x5E, 0x41, 0xE0, 0x5F, 0x9D, 0x3A, 0x4D, 0x00};
  if (!std::equal(std::begin(kEnd), std::end(kEnd), f.begin() + static_cast<std::ptrdiff_t>(at + 2)))
    throw std::runtime_error("no end sentinel after the file header");
  h.size = static_cast<std::uint32_t>(at + 2 + 16);
  return h;
}

HeaderVariables read_header_variables(std::span<const std::uint8_t> f, const Locator& at) {
  if (at.address + 20ull > f.size()) throw std::runtime_error("header variables past the end");
  HeaderVariables h;
  h.size = le32(f, at.address + 16);
  if (at.address + 20ull + h.size + 2 > f.size()) throw std::runtime_error("header variables past the end");
  const auto data = f.subspan(at.address + 20, h.size);
  const std::uint16_t stored =
      static_cast<std::uint16_t>(f[at.address + 20 + h.size] | f[at.address + 21 + h.size] << 8);
  h.crc_ok = crc_arc(0xC0C1, f.subspan(at.address + 16, 4 + h.size)) == stored;

  Bits r(data);
  auto num = [&](const char* names, auto read) {
    std::string all(names);
    for (std::size_t s = 0; s < all.size();) {
      const std::size_t e = std::min(all.find(' ', s), all.size());
      h.numbers[all.substr(s, e - s)] = read();
      s = e + 1;
    }
  };
  auto B = [&] { return static_cast<double>(r.bit()); };
  auto BS = [&] { return r.BS(); };
  auto BD = [&] { return r.BD(); };
  auto RC = [&] { return static_cast<double>(r.RC()); };
  auto hnd = [&](const char* names) {
    std::string all(names);
    for (std::size_t s = 0; s < all.size();) {
      const std::size_t e = std::min(all.find(' ', s), all.size());
      h.handles[all.substr(s, e - s)] = r.H();
      s = e + 1;
    }
  };
  auto point = [&](const char* name, int n) {
    for (int k = 0; k < n; ++k) h.numbers[std::string(name) + "." + char('x' + k)] = n == 2 ? r.RD() : r.BD();
  };
  num("UNIT1 UNIT2 UNIT3 UNIT4", BD);
  for (const char* t : {"UNITNAME1", "UNITNAME2", "UNITNAME3", "UNITNAME4"}) h.texts[t] = r.TV();
  num("UNKNOWN_BL1 UNKNOWN_BL2", [&] { return r.BL(); });
  num("UNKNOWN_BS", BS);
  hnd("VIEWPORT");
  num("DIMASO DIMSHO DIMSAV PLINEGEN ORTHOMODE REGENMODE FILLMODE QTEXTMODE PSLTSCALE LIMCHECK BLIPMODE "
      "USRTIMER SKPOLY ANGDIR SPLFRAME ATTREQ ATTDIA MIRRTEXT WORLDVIEW WIREFRAME TILEMODE PLIMCHECK "
      "VISRETAIN DELOBJ DISPSILH PELLIPSE",
      B);
  num("PROXYGRAPHICS DRAGMODE TREEDEPTH LUNITS LUPREC AUNITS AUPREC OSMODE ATTMODE COORDS PDMODE PICKSTYLE "
      "USERI1 USERI2 USERI3 USERI4 USERI5 SPLINESEGS SURFU SURFV SURFTYPE SURFTAB1 SURFTAB2 SPLINETYPE SHADEDGE "
      "SHADEDIF UNITMODE MAXACTVP ISOLINES CMLJUST TEXTQLTY",
      BS);
  num("LTSCALE TEXTSIZE TRACEWID SKETCHINC FILLETRAD THICKNESS ANGBASE PDSIZE PLINEWID USERR1 USERR2 USERR3 "
      "USERR4 USERR5 CHAMFERA CHAMFERB CHAMFERC CHAMFERD FACETRES CMLSCALE CELTSCALE",
      BD);
  h.texts["MENU"] = r.TV();
  num("TDCREATE.DAY TDCREATE.MS TDUPDATE.DAY TDUPDATE.MS TDINDWG.DAY TDINDWG.MS TDUSRTIMER.DAY TDUSRTIMER.MS",
      [&] { return r.BL(); });
  num("CECOLOR", BS);
  hnd("HANDSEED CLAYER TEXTSTYLE CELTYPE DIMSTYLE CMLSTYLE");
  point("PINSBASE", 3);
  point("PEXTMIN", 3);
  point("PEXTMAX", 3);
  point("PLIMMIN", 2);
  point("PLIMMAX", 2);
  num("PELEVATION", BD);
  point("PUCSORG", 3);
  point("PUCSXDIR", 3);
  point("PUCSYDIR", 3);
  hnd("PUCSNAME");
  point("INSBASE", 3);
  point("EXTMIN", 3);
  point("EXTMAX", 3);
  point("LIMMIN", 2);
  point("LIMMAX", 2);
  num("ELEVATION", BD);
  point("UCSORG", 3);
  point("UCSXDIR", 3);
  point("UCSYDIR", 3);
  hnd("UCSNAME");
  num("DIMTOL DIMLIM DIMTIH DIMTOH DIMSE1 DIMSE2 DIMALT DIMTOFL DIMSAH DIMTIX DIMSOXD", B);
  num("DIMALTD DIMZIN", RC);
  num("DIMSD1 DIMSD2", B);
  num("DIMTOLJ DIMJUST DIMFIT", RC);
  num("DIMUPT", B);
  num("DIMTZIN DIMALTZ DIMALTTZ DIMTAD", RC);
  num("DIMUNIT DIMAUNIT DIMDEC DIMTDEC DIMALTU DIMALTTD", BS);
  hnd("DIMTXSTY");
  num("DIMSCALE DIMASZ DIMEXO DIMDLI DIMEXE DIMRND DIMDLE DIMTP DIMTM DIMTXT DIMCEN DIMTSZ DIMALTF DIMLFAC "
      "DIMTVP DIMTFAC DIMGAP",
      BD);
  for (const char* t : {"DIMPOST", "DIMAPOST", "DIMBLK", "DIMBLK1", "DIMBLK2"}) h.texts[t] = r.TV();
  num("DIMCLRD DIMCLRE DIMCLRT", BS);
  hnd("BLOCK_CONTROL LAYER_CONTROL STYLE_CONTROL LTYPE_CONTROL VIEW_CONTROL UCS_CONTROL VPORT_CONTROL "
      "APPID_CONTROL DIMSTYLE_CONTROL VX_CONTROL GROUP_DICT MLINESTYLE_DICT NAMED_OBJECTS PAPER_SPACE MODEL_SPACE "
      "BYLAYER BYBLOCK CONTINUOUS");
  num("UNKNOWN54 UNKNOWN55 UNKNOWN56 UNKNOWN57", BS);
  h.bits_read = r.pos();
  return h;
}

}  // namespace dwg_decoder::r14
