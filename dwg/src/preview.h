// The drawing's preview: the picture CAD programs' open dialogs and file
// browsers show, in the forms AutoCAD stores it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "drawing.h"
#include "picture/image.h"

namespace dwg::detail {

// The picture of the meshes at the preview size, or an empty one when the
// options ask for no preview or nothing would be drawn.
picture::Image preview_picture(std::span<const MeshView> meshes, const Drawing& d);

// The picture as a device-independent bitmap: a 40-byte header, 256 palette
// entries, 8 bits per pixel, rows from the bottom.
std::vector<std::uint8_t> preview_bitmap(const picture::Image& image);

// The preview section of a drawing of version `v`, its first byte at file
// offset `address`: sentinel, size, the entry list (AutoCAD's header entry
// and the picture, located by file offsets), their data and the end
// sentinel. The picture is a bitmap up to 2010 and a PNG file from 2013.
// Without a picture the entry list is empty.
std::vector<std::uint8_t> preview_section(const picture::Image& image, Version v, std::uint32_t address);

}  // namespace dwg::detail
