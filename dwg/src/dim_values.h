// The dimension settings shared by the header variables and the "Standard"
// dimension style: both store the same fields in the same order, from DIMPOST
// to DIMATFIT (and on to the 2010 fields), each version adding its own. R14
// orders them differently, flags first (the header puts DIMTXSTY between).
#pragma once

#include <numbers>

#include "object_encoder.h"

namespace dwg::detail {

inline void write_dim_values(FieldWriter& f) {
  const Version v = f.version();
  BitWriter& w = f.data();
  f.text("");  // DIMPOST
  f.text("");  // DIMAPOST
  // DIMSCALE DIMASZ DIMEXO DIMDLI DIMEXE DIMRND DIMDLE DIMTP DIMTM
  for (double d : {1.0, 2.5, 0.625, 3.75, 1.25, 0.0, 0.0, 0.0, 0.0}) w.BD(d);
  if (unicode(v)) {
    w.BD(1.0);                   // DIMFXL
    w.BD(std::numbers::pi / 4);  // DIMJOGANG
    w.BS(0);                     // DIMTFILL: no background
    f.color(kColorByBlock);      // DIMTFILLCLR
  }
  // DIMTOL DIMLIM DIMTIH DIMTOH DIMSE1 DIMSE2
  for (int k = 0; k < 6; ++k) w.B(false);
  w.BS(1);                  // DIMTAD
  w.BS(8);                  // DIMZIN
  w.BS(0);                  // DIMAZIN
  if (unicode(v)) w.BS(0);  // DIMARCSYM: symbol before the text
  // DIMTXT DIMCEN DIMTSZ DIMALTF DIMLFAC DIMTVP DIMTFAC DIMGAP DIMALTRND
  for (double d : {2.5, 2.5, 0.0, 0.0393700787, 1.0, 0.0, 1.0, 0.625, 0.0}) w.BD(d);
  w.B(false);              // DIMALT
  w.BS(3);                 // DIMALTD
  w.B(true);               // DIMTOFL
  w.B(false);              // DIMSAH
  w.B(false);              // DIMTIX
  w.B(false);              // DIMSOXD
  f.color(kColorByBlock);  // DIMCLRD
  f.color(kColorByBlock);  // DIMCLRE
  f.color(kColorByBlock);  // DIMCLRT
  // DIMADEC DIMDEC DIMTDEC DIMALTU DIMALTTD DIMAUNIT DIMFRAC DIMLUNIT DIMDSEP DIMTMOVE
  for (int s : {0, 2, 2, 2, 3, 0, 0, 2, int{','}, 0}) w.BS(s);
  w.BS(0);                             // DIMJUST
  w.B(false);                          // DIMSD1
  w.B(false);                          // DIMSD2
  for (int s : {0, 8, 0, 0}) w.BS(s);  // DIMTOLJ DIMTZIN DIMALTZ DIMALTTZ
  w.B(false);                          // DIMUPT
  w.BS(3);                             // DIMATFIT
  if (unicode(v)) w.B(false);          // DIMFXLON
  if (since(v, Version::R2010)) {
    w.B(false);  // DIMTXTDIRECTION: left to right
    w.BD(0.0);   // DIMALTMZF
    f.text("");  // DIMALTMZS
    w.BD(0.0);   // DIMMZF
    f.text("");  // DIMMZS
  }
}

// R14: the switches and small numbers, from DIMTOL to DIMALTTD.
inline void write_dim_flags_r14(FieldWriter& f) {
  BitWriter& w = f.data();
  // DIMTOL DIMLIM DIMTIH DIMTOH DIMSE1 DIMSE2 DIMALT
  for (int k = 0; k < 7; ++k) w.B(false);
  w.B(true);                                                      // DIMTOFL
  w.B(false);                                                     // DIMSAH
  w.B(false);                                                     // DIMTIX
  w.B(false);                                                     // DIMSOXD
  w.RC(3);                                                        // DIMALTD
  w.RC(8);                                                        // DIMZIN
  w.B(false);                                                     // DIMSD1
  w.B(false);                                                     // DIMSD2
  w.RC(0);                                                        // DIMTOLJ
  w.RC(0);                                                        // DIMJUST
  w.RC(3);                                                        // DIMFIT
  w.B(false);                                                     // DIMUPT
  for (int c : {8, 0, 0, 1}) w.RC(static_cast<std::uint8_t>(c));  // DIMTZIN DIMALTZ DIMALTTZ DIMTAD
  for (int s : {2, 0, 2, 2, 2, 3}) w.BS(s);                       // DIMUNIT DIMAUNIT DIMDEC DIMTDEC DIMALTU DIMALTTD
}

// R14: the sizes, texts and colours, from DIMSCALE to DIMCLRT.
inline void write_dim_values_r14(FieldWriter& f) {
  BitWriter& w = f.data();
  // DIMSCALE DIMASZ DIMEXO DIMDLI DIMEXE DIMRND DIMDLE DIMTP DIMTM
  // DIMTXT DIMCEN DIMTSZ DIMALTF DIMLFAC DIMTVP DIMTFAC DIMGAP
  for (double d : {1.0, 2.5, 0.625, 3.75, 1.25, 0.0, 0.0, 0.0, 0.0, 2.5, 2.5, 0.0, 0.0393700787, 1.0, 0.0, 1.0, 0.625})
    w.BD(d);
  for (int k = 0; k < 5; ++k) f.text("");              // DIMPOST DIMAPOST DIMBLK DIMBLK1 DIMBLK2
  for (int k = 0; k < 3; ++k) f.color(kColorByBlock);  // DIMCLRD DIMCLRE DIMCLRT
}

}  // namespace dwg::detail
