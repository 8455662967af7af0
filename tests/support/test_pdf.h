// The PRC data a PDF carries, for tests that take models out of PDFs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace veloxa::test {

// The decoded data of every stream of a PDF whose dictionary says
// /Subtype /PRC, in object order, as qpdf reads the document (object streams,
// repaired cross-references, encryption without a user password included).
std::vector<std::vector<std::uint8_t>> prc_streams_of_pdf(const std::filesystem::path& path);

// The PRC data of every stream that is PRC by its subtype or, as an embedded
// file (a RichMedia asset), by its leading "PRC", in object order.
std::vector<std::vector<std::uint8_t>> prc_data_of_pdf(const std::filesystem::path& path);

}  // namespace veloxa::test
