// The dimension settings shared by the header variables and the "Standard"
// dimension style: both store the same fields in the same order, from DIMPOST
// to DIMATFIT.
#pragma once

#include "dwg/bit_writer.h"

namespace dwg::detail {

inline void write_dim_values(BitWriter& w) {
  w.TV("");  // DIMPOST
  w.TV("");  // DIMAPOST
  // DIMSCALE DIMASZ DIMEXO DIMDLI DIMEXE DIMRND DIMDLE DIMTP DIMTM
  for (double v : {1.0, 2.5, 0.625, 3.75, 1.25, 0.0, 0.0, 0.0, 0.0}) w.BD(v);
  // DIMTOL DIMLIM DIMTIH DIMTOH DIMSE1 DIMSE2
  for (int k = 0; k < 6; ++k) w.B(false);
  w.BS(1);  // DIMTAD
  w.BS(8);  // DIMZIN
  w.BS(0);  // DIMAZIN
  // DIMTXT DIMCEN DIMTSZ DIMALTF DIMLFAC DIMTVP DIMTFAC DIMGAP DIMALTRND
  for (double v : {2.5, 2.5, 0.0, 0.0393700787, 1.0, 0.0, 1.0, 0.625, 0.0}) w.BD(v);
  w.B(false);  // DIMALT
  w.BS(3);     // DIMALTD
  w.B(true);   // DIMTOFL
  w.B(false);  // DIMSAH
  w.B(false);  // DIMTIX
  w.B(false);  // DIMSOXD
  w.CMC(0);    // DIMCLRD
  w.CMC(0);    // DIMCLRE
  w.CMC(0);    // DIMCLRT
  // DIMADEC DIMDEC DIMTDEC DIMALTU DIMALTTD DIMAUNIT DIMFRAC DIMLUNIT DIMDSEP DIMTMOVE
  for (int v : {0, 2, 2, 2, 3, 0, 0, 2, int{','}, 0}) w.BS(v);
  w.BS(0);     // DIMJUST
  w.B(false);  // DIMSD1
  w.B(false);  // DIMSD2
  for (int v : {0, 8, 0, 0}) w.BS(v);  // DIMTOLJ DIMTZIN DIMALTZ DIMALTTZ
  w.B(false);  // DIMUPT
  w.BS(3);     // DIMATFIT
}

}  // namespace dwg::detail
