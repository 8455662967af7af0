// What each file version changes, asked where the fields are written:
// `since(v, Version::R2004)` gates a field that versions from 2004 on carry.
#pragma once

#include "dwg/writer.h"

namespace dwg::detail {

// The drawing's code page in the file headers: ANSI_1252.
inline constexpr std::uint16_t kCodePage = 30;

constexpr bool since(Version v, Version first) {
  return v >= first;
}
constexpr bool until(Version v, Version last) {
  return v <= last;
}

// 2004 on: pages (the 2004 container, or the 2007 one), R2004 object framing.
constexpr bool paged(Version v) {
  return since(v, Version::R2004);
}
// 2007 on: text in UTF-16 in a separate string stream of each object and section.
constexpr bool unicode(Version v) {
  return since(v, Version::R2007);
}

// The maintenance release byte of the file header, as AutoCAD writes it.
constexpr std::uint8_t maintenance_byte(Version v) {
  switch (v) {
    case Version::R14:
      return 0x0A;
    case Version::R2000:
      return 0x0F;
    case Version::R2004:
      return 0x68;
    case Version::R2007:
      return 0x32;
    case Version::R2010:
      return 0xE2;
    case Version::R2013:
      return 0x7D;
    case Version::R2018:
      return 0x00;
  }
  return 0;
}

// The maintenance release of the saving application (file header 0x12), as
// AutoCAD writes it. Readers differ on whether this byte or the one at 0x0B
// decides the second size word below; AutoCAD's values make both agree.
constexpr std::uint8_t app_maintenance_byte(Version v) {
  return since(v, Version::R2004) && !since(v, Version::R2018) ? 0xFF : 0x00;
}

// Header and classes carry a second size word (the high half of a 64-bit
// size): always in 2018, in 2010 and 2013 when the maintenance byte is above 3.
constexpr bool has_high_size(Version v) {
  return v == Version::R2018 || (since(v, Version::R2010) && maintenance_byte(v) > 3);
}

// The release number AutoCAD stores for the application that saved a file
// of this version (file header 0x11, auxiliary header).
constexpr std::uint8_t writer_release(Version v) {
  switch (v) {
    case Version::R14:
      return 21;
    case Version::R2000:
      return 23;
    case Version::R2004:
      return 25;
    case Version::R2007:
      return 27;
    case Version::R2010:
      return 29;
    case Version::R2013:
      return 31;
    case Version::R2018:
      return 33;
  }
  return 0;
}

}  // namespace dwg::detail
