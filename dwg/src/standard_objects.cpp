// The tables, dictionaries, blocks and layouts every drawing carries, in
// ascending handle order. Each object's fields are listed once, here.
#include <numbers>
#include <span>
#include <vector>
#include <string_view>

#include "dim_values.h"
#include "drawing.h"

namespace dwg::detail {
namespace {

using namespace handle;

struct DictEntry {
  std::string_view name;
  std::uint64_t handle;
};

// Control object of a symbol table: entry count, then the entries (soft
// owner) and any extra handles the table keeps.
void control(ObjectEncoder& enc, std::uint16_t type, std::uint64_t h, std::initializer_list<std::uint64_t> entries,
             std::initializer_list<std::uint64_t> hard_owned = {}) {
  enc.begin_object(type, h, 0);
  enc.data().BS(static_cast<std::int32_t>(entries.size()));
  if (type == type::kDimstyleControl && since(enc.version(), Version::R2000)) enc.data().RC(0);  // no extra handles
  for (std::uint64_t e : entries) enc.add_handle(kSoftOwner, e);
  for (std::uint64_t e : hard_owned) enc.add_handle(kHardOwner, e);
  enc.finish();
}

// Entries must be given sorted by name, as AutoCAD keeps them.
void dictionary(ObjectEncoder& enc, std::uint16_t type, std::uint64_t h, std::uint64_t owner,
                std::span<const DictEntry> entries, std::uint64_t default_entry = 0) {
  if (owner)
    enc.begin_object(type, h, owner, {owner});
  else
    enc.begin_object(type, h, 0);
  enc.data().BL(static_cast<std::int64_t>(entries.size()));
  if (since(enc.version(), Version::R2000)) {
    enc.data().BS(1);  // cloning: keep existing
    enc.data().RC(0);  // not hard owner
  } else {
    enc.data().RC(0);  // R14: undocumented, 0
  }
  for (const DictEntry& e : entries) enc.text(e.name);
  for (const DictEntry& e : entries) enc.add_handle(kSoftOwner, e.handle);
  if (type == type::kDictionaryWithDefault) enc.add_handle(kHardPointer, default_entry);
  enc.finish();
}

void layer(ObjectEncoder& enc, std::uint64_t h, std::string_view name) {
  constexpr std::int16_t kWhite = 7;
  constexpr unsigned kPlotted = 0x10, kLineweightDefault = 31, kLineweightShift = 5;
  enc.begin_table_record(type::kLayer, h, kLayerControl, name);
  if (since(enc.version(), Version::R2000)) {
    enc.data().BS(kPlotted | (kLineweightDefault << kLineweightShift));
  } else {
    // frozen, on, frozen in new viewports, locked
    for (bool b : {false, true, false, false}) enc.data().B(b);
  }
  enc.color(kWhite);
  if (since(enc.version(), Version::R2000)) enc.add_handle(kHardPointer, kPlotStyleNormal);
  if (unicode(enc.version())) enc.add_handle(kHardPointer, kMaterialGlobal);
  enc.add_handle(kHardPointer, kLtypeContinuous);
  if (since(enc.version(), Version::R2013)) enc.add_handle(kHardPointer, 0);  // undocumented
  enc.finish();
}

void linetype(ObjectEncoder& enc, std::uint64_t h, std::string_view name, std::string_view description) {
  enc.begin_table_record(type::kLtype, h, kLtypeControl, name);
  enc.text(description);
  enc.data().BD(0.0);  // pattern length
  enc.data().RC('A');  // alignment
  enc.data().RC(0);    // no dashes
  // the text area of complex dashes: always there up to 2004, from 2007 on
  // only when a dash has text
  constexpr int kTextArea = 256;
  if (!unicode(enc.version()))
    for (int k = 0; k < kTextArea; ++k) enc.data().RC(0);
  enc.finish();
}

// An entity of a space block (BLOCK/ENDBLK): the space tells its owner.
EntityCommon space_entity(std::uint64_t space) {
  EntityCommon c;
  c.mode = space == kModelSpace ? EntityMode::ModelSpace : EntityMode::PaperSpace;
  c.layer = kLayer0;
  return c;
}

// `owned`: the block's top-level entities. Up to 2000 the header points at
// the first and last of them, later ones list them all.
void block_header(ObjectEncoder& enc, std::uint64_t h, std::string_view name, std::uint64_t block, std::uint64_t endblk,
                  std::span<const std::uint64_t> owned, std::uint64_t layout) {
  const Version v = enc.version();
  enc.begin_table_record(type::kBlockHeader, h, kBlockControl, name);
  BitWriter& d = enc.data();
  d.B(false);                                // anonymous
  d.B(false);                                // has attributes
  d.B(false);                                // is xref
  d.B(false);                                // xref overlaid
  if (since(v, Version::R2000)) d.B(false);  // xref unloaded
  if (paged(v)) d.BL(static_cast<std::int64_t>(owned.size()));
  d.BD3(0, 0, 0);  // base point
  enc.text("");    // xref path
  if (since(v, Version::R2000)) {
    d.RC(0);       // end of the insert count list
    enc.text("");  // description
    d.BL(0);       // no preview
  }
  if (unicode(v)) {
    d.BS(0);    // insertion units
    d.B(true);  // explodable
    d.RC(0);    // scaling: any
  }
  enc.add_handle(kHardOwner, block);
  if (paged(v)) {
    for (std::uint64_t e : owned) enc.add_handle(kHardOwner, e);
  } else {
    enc.add_handle(kSoftPointer, owned.empty() ? 0 : owned.front());
    enc.add_handle(kSoftPointer, owned.empty() ? 0 : owned.back());
  }
  enc.add_handle(kHardOwner, endblk);
  if (since(v, Version::R2000)) enc.add_handle(kHardPointer, layout);
  enc.finish();
}

void layout(ObjectEncoder& enc, std::uint64_t h, std::string_view name, bool model, std::uint64_t block,
            const Box& extents) {
  const Version v = enc.version();
  enc.begin_object(paged(v) ? type::kLayoutFixed : type::kLayout, h, kLayoutDict, {kLayoutDict});
  BitWriter& d = enc.data();
  // plot settings
  enc.text("");                 // page setup name
  enc.text("none_device");      // printer or configuration
  d.BS(model ? 0x5B0 : 0x2B0);  // plot flags
  d.BD(0);
  d.BD(0);
  d.BD(0);
  d.BD(0);                      // margins left, bottom, right, top
  d.BD(297.0);                  // paper width
  d.BD(210.0);                  // paper height
  enc.text("");                 // paper size
  d.BD2(0, 0);                  // plot origin
  d.BS(1);                      // paper units: millimetres
  d.BS(0);                      // plot rotation
  d.BS(model ? 0 : 5);          // plot type: display / layout
  d.BD2(0, 0);                  // window lower left
  d.BD2(0, 0);                  // window upper right
  if (!paged(v)) enc.text("");  // plot view name (from 2004 on a handle)
  d.BD(1.0);                    // real world units
  d.BD(1.0);                    // drawing units
  enc.text("");                 // style sheet
  d.BS(model ? 0 : 16);         // standard scale: fit / 1:1
  d.BD(1.0);                    // scale factor
  d.BD2(0, 0);                  // paper image origin
  if (paged(v)) {
    constexpr int kShadeAsDisplayed = 0, kShadeNormal = 2, kShadeDpi = 300;
    d.BS(kShadeAsDisplayed);          // shade plot mode
    d.BS(kShadeNormal);               // shade plot resolution level
    d.BS(kShadeDpi);                  // shade plot custom DPI
    enc.add_handle(kHardPointer, 0);  // plot view
  }
  if (unicode(v)) enc.add_handle(kSoftPointer, 0);  // visual style
  // layout
  enc.text(name);
  d.BS(model ? 0 : 1);  // tab order
  d.BS(1);              // flags
  d.BD3(0, 0, 0);       // insertion base
  d.RD2(0, 0);          // limits
  d.RD2(420, 297);
  d.BD3(0, 0, 0);  // UCS origin, X axis, Y axis
  d.BD3(1, 0, 0);
  d.BD3(0, 1, 0);
  d.BD(0);  // elevation
  d.BS(0);  // orthographic type
  d.BD3(extents.min.x, extents.min.y, extents.min.z);
  d.BD3(extents.max.x, extents.max.y, extents.max.z);
  if (paged(v)) d.BL(0);  // no viewport entities
  enc.add_handle(kSoftPointer, block);
  enc.add_handle(kSoftPointer, 0);  // active viewport
  enc.add_handle(kHardPointer, 0);  // base UCS
  enc.add_handle(kHardPointer, 0);  // named UCS
  enc.finish();
}

void active_viewport(ObjectEncoder& enc, const View& v) {
  enc.begin_table_record(type::kVport, kVportActive, kVportControl, "*Active");
  BitWriter& d = enc.data();
  d.BD(v.height);
  d.BD(v.width);
  d.RD2(v.center_x, v.center_y);
  d.BD3(v.target.x, v.target.y, v.target.z);
  d.BD3(v.direction.x, v.direction.y, v.direction.z);
  d.BD(0);     // twist
  d.BD(50);    // lens length
  d.BD(0);     // front clip
  d.BD(0);     // back clip
  d.B(false);  // view mode: no perspective, no clipping
  d.B(false);
  d.B(false);
  d.B(true);                                          // front clip not at eye
  if (since(enc.version(), Version::R2000)) d.RC(0);  // render mode
  if (unicode(enc.version())) {
    constexpr std::int16_t kAmbientGrey = 250;
    d.B(true);  // default lights
    d.RC(1);    // default lighting: one distant light
    d.BD(0);    // brightness
    d.BD(0);    // contrast
    enc.color(kAmbientGrey);
  }
  d.RD2(0, 0);  // lower left
  d.RD2(1, 1);  // upper right
  d.B(false);   // UCSFOLLOW
  d.BS(1000);   // circle zoom
  d.B(true);    // fast zoom
  d.BB(3);      // UCS icon on, at origin
  d.B(false);   // grid off
  d.RD2(10, 10);
  d.B(false);   // snap off
  d.B(false);   // snap style
  d.BS(0);      // snap iso pair
  d.BD(0);      // snap rotation
  d.RD2(0, 0);  // snap base
  d.RD2(10, 10);
  if (since(enc.version(), Version::R2000)) {
    d.B(false);  // UCS at origin
    d.B(true);   // UCS per viewport
    d.BD3(0, 0, 0);
    d.BD3(1, 0, 0);
    d.BD3(0, 1, 0);
    d.BD(0);  // UCS elevation
    d.BS(0);  // UCS orthographic type
  }
  if (unicode(enc.version())) {
    constexpr int kGridMajorEvery = 5;
    d.BS(0);  // grid flags
    d.BS(kGridMajorEvery);
    enc.add_handle(kSoftPointer, 0);  // background
    enc.add_handle(kHardPointer, 0);  // visual style
    enc.add_handle(kHardOwner, 0);    // sun
  }
  if (since(enc.version(), Version::R2000)) {
    enc.add_handle(kHardPointer, 0);  // named UCS
    enc.add_handle(kHardPointer, 0);  // base UCS
  }
  enc.finish();
}

// A material of the ACAD_MATERIAL dictionary as AutoCAD writes its three
// standard ones: the object's own colours, maps without an image and with
// the identity mapping.
void material(ObjectEncoder& enc, std::uint64_t h, std::string_view name) {
  const Version v = enc.version();
  enc.begin_object(type::kMaterial, h, kMaterialDict, {kMaterialDict});
  BitWriter& d = enc.data();
  enc.text(name);
  enc.text("");  // description
  constexpr std::uint8_t kUseObjectColour = 0;
  constexpr std::uint8_t kProjectBox = 2, kTile = 1, kNoAutoTransform = 1;
  constexpr std::uint8_t kSourceScene = 0, kSourceImage = 1;
  auto colour = [&] {
    d.RC(kUseObjectColour);
    d.BD(1.0);  // colour factor
  };
  auto map = [&](std::uint8_t source) {
    d.BD(1.0);  // blend factor
    d.RC(kProjectBox);
    d.RC(kTile);
    d.RC(kNoAutoTransform);
    for (int row = 0; row < 4; ++row)
      for (int col = 0; col < 4; ++col) d.BD(row == col ? 1.0 : 0.0);
    d.RC(source);
    if (source == kSourceImage) enc.text("");  // no image file
  };
  colour();  // ambient
  colour();  // diffuse
  map(kSourceImage);
  colour();  // specular
  map(kSourceImage);
  d.BD(0.5);          // gloss
  map(kSourceImage);  // reflection
  d.BD(1.0);          // opacity
  map(kSourceImage);
  map(kSourceImage);  // bump
  d.BD(1.0);          // refraction index
  map(kSourceScene);  // refraction
  if (unicode(v)) {
    constexpr std::int32_t kAllChannels = 0x3F;
    d.BD(0);  // translucence
    d.BD(0);  // self-illumination
    d.BD(0);  // reflectivity
    d.BL(0);  // illumination model
    d.BL(kAllChannels);
    d.BL(0);  // mode: realistic
  }
  enc.finish();
}

}  // namespace

void write_standard_objects(ObjectEncoder& enc, const Drawing& dr) {
  const Version v = enc.version();
  control(enc, type::kBlockControl, kBlockControl, {}, {kModelSpace, kPaperSpace});
  if (dr.has_user_layer)
    control(enc, type::kLayerControl, kLayerControl, {kLayer0, kUserLayer});
  else
    control(enc, type::kLayerControl, kLayerControl, {kLayer0});
  control(enc, type::kStyleControl, kStyleControl, {kStyleStandard});
  control(enc, type::kLtypeControl, kLtypeControl, {kLtypeContinuous}, {kLtypeByBlock, kLtypeByLayer});
  control(enc, type::kViewControl, kViewControl, {});
  control(enc, type::kUcsControl, kUcsControl, {});
  control(enc, type::kVportControl, kVportControl, {kVportActive});
  control(enc, type::kAppidControl, kAppidControl, {kAppidAcad});
  control(enc, type::kDimstyleControl, kDimstyleControl, {kDimstyleStandard});
  if (!paged(v)) control(enc, type::kVxControl, kVxControl, {});

  // the named object dictionary, entries sorted by name
  std::vector<DictEntry> named;
  if (paged(v)) named.push_back({"ACAD_COLOR", kColorDict});
  // R14 knows neither layouts nor plot styles
  const bool layouts = since(v, Version::R2000);
  named.push_back({"ACAD_GROUP", kGroupDict});
  if (layouts) named.push_back({"ACAD_LAYOUT", kLayoutDict});
  if (paged(v)) named.push_back({"ACAD_MATERIAL", kMaterialDict});
  named.push_back({"ACAD_MLINESTYLE", kMlineStyleDict});
  if (layouts) named.push_back({"ACAD_PLOTSETTINGS", kPlotSettingsDict});
  if (layouts) named.push_back({"ACAD_PLOTSTYLENAME", kPlotStyleDict});
  if (unicode(v)) named.push_back({"ACAD_VISUALSTYLE", kVisualStyleDict});
  dictionary(enc, type::kDictionary, kNamedObjects, 0, named);
  dictionary(enc, type::kDictionary, kGroupDict, kNamedObjects, {});
  if (layouts) {
    const DictEntry normal[] = {{"Normal", kPlotStyleNormal}};
    dictionary(enc, type::kDictionaryWithDefault, kPlotStyleDict, kNamedObjects, normal, kPlotStyleNormal);
    enc.begin_object(paged(v) ? type::kPlaceholderFixed : type::kPlaceholder, kPlotStyleNormal, kPlotStyleDict,
                     {kPlotStyleDict});
    enc.finish();
  }

  layer(enc, kLayer0, "0");

  enc.begin_table_record(type::kStyle, kStyleStandard, kStyleControl, "Standard");
  {
    BitWriter& d = enc.data();
    d.B(false);  // not a shape file
    d.B(false);  // not vertical
    d.BD(0);     // fixed height: none
    d.BD(1);     // width factor
    d.BD(0);     // oblique angle
    d.RC(0);     // generation flags
    d.BD(2.5);   // last height used
    enc.text("txt");
    enc.text("");  // big font
  }
  enc.finish();

  enc.begin_table_record(type::kAppid, kAppidAcad, kAppidControl, "ACAD");
  enc.data().RC(0);
  enc.finish();

  linetype(enc, kLtypeByBlock, "ByBlock", "");
  linetype(enc, kLtypeByLayer, "ByLayer", "");
  linetype(enc, kLtypeContinuous, "Continuous", "Solid line");

  const DictEntry standard[] = {{"Standard", kMlineStyleStandard}};
  dictionary(enc, type::kDictionary, kMlineStyleDict, kNamedObjects, standard);
  enc.begin_object(type::kMlineStyle, kMlineStyleStandard, kMlineStyleDict, {kMlineStyleDict});
  {
    BitWriter& d = enc.data();
    constexpr std::int32_t kLinetypeIndexByLayer = 32767;
    enc.text("Standard");
    enc.text("");                // description
    d.BS(0);                     // flags
    enc.color(kColorByLayer);    // fill colour
    d.BD(std::numbers::pi / 2);  // start angle
    d.BD(std::numbers::pi / 2);  // end angle
    d.RC(2);                     // two lines
    for (double offset : {0.5, -0.5}) {
      d.BD(offset);
      enc.color(kColorByLayer);
      if (since(v, Version::R2018))
        enc.add_handle(kHardPointer, kLtypeByLayer);
      else
        d.BS(kLinetypeIndexByLayer);
    }
  }
  enc.finish();
  if (layouts) {
    dictionary(enc, type::kDictionary, kPlotSettingsDict, kNamedObjects, {});
    const DictEntry entries[] = {{"Layout1", kPaperLayout}, {"Model", kModelLayout}};
    dictionary(enc, type::kDictionary, kLayoutDict, kNamedObjects, entries);
  }

  std::vector<std::uint64_t> model_entities;
  model_entities.reserve(dr.parts.size());
  for (const PolyfacePart& p : dr.parts) model_entities.push_back(p.handle);
  block_header(enc, kModelSpace, "*Model_Space", kModelBlock, kModelEndblk, model_entities, kModelLayout);
  block_header(enc, kPaperSpace, "*Paper_Space", kPaperBlock, kPaperEndblk, {}, kPaperLayout);
  for (std::uint64_t space : {kModelSpace, kPaperSpace}) {
    const bool model = space == kModelSpace;
    enc.begin_entity(type::kBlock, model ? kModelBlock : kPaperBlock, space_entity(space));
    enc.text(model ? "*Model_Space" : "*Paper_Space");
    enc.finish();
    enc.begin_entity(type::kEndblk, model ? kModelEndblk : kPaperEndblk, space_entity(space));
    enc.finish();
  }
  if (layouts) {
    layout(enc, kModelLayout, "Model", true, kModelSpace, dr.extents);
    layout(enc, kPaperLayout, "Layout1", false, kPaperSpace, Box{});
  }

  enc.begin_table_record(type::kDimstyle, kDimstyleStandard, kDimstyleControl, "Standard");
  if (since(v, Version::R2000)) {
    write_dim_values(enc);
    enc.data().BS(-2);  // DIMLWD ByBlock
    enc.data().BS(-2);  // DIMLWE ByBlock
  } else {
    write_dim_flags_r14(enc);
    write_dim_values_r14(enc);
  }
  enc.data().B(false);                           // flag 70 bit 0
  enc.add_handle(kHardPointer, kStyleStandard);  // DIMTXSTY
  if (since(v, Version::R2000))
    for (int k = 0; k < 4; ++k) enc.add_handle(kHardPointer, 0);  // DIMLDRBLK DIMBLK DIMBLK1 DIMBLK2
  if (unicode(v))
    for (int k = 0; k < 3; ++k) enc.add_handle(kHardPointer, 0);  // DIMLTYPE DIMLTEX1 DIMLTEX2
  enc.finish();

  active_viewport(enc, dr.view);
  if (dr.has_user_layer) layer(enc, kUserLayer, dr.layer_name);
  if (paged(v)) {
    dictionary(enc, type::kDictionary, kColorDict, kNamedObjects, {});
    const DictEntry materials[] = {
        {"ByBlock", kMaterialByBlock}, {"ByLayer", kMaterialByLayer}, {"Global", kMaterialGlobal}};
    dictionary(enc, type::kDictionary, kMaterialDict, kNamedObjects, materials);
  }
  if (unicode(v)) dictionary(enc, type::kDictionary, kVisualStyleDict, kNamedObjects, {});
  if (paged(v)) {
    material(enc, kMaterialByLayer, "ByLayer");
    material(enc, kMaterialByBlock, "ByBlock");
    material(enc, kMaterialGlobal, "Global");
  }
}

}  // namespace dwg::detail
