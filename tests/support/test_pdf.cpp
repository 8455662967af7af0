/*
 * Collects the decoded PRC payloads of a PDF for tests. Both public functions share one scan over
 * qpdf's objects and differ only in whether a stream may qualify by its leading bytes when its
 * dictionary lacks /Subtype /PRC.
 */
#include "test_pdf.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>

namespace veloxa::test {

namespace {

// Walks every object in the order qpdf lists them and keeps a copy of each qualifying stream's
// bytes. A stream with /Subtype /PRC is always kept; with by_signature set, other streams are kept
// only if their decoded data starts with "PRC".
std::vector<std::vector<std::uint8_t>> streams(const std::filesystem::path& path, bool by_signature) {
  QPDF pdf;
  pdf.processFile(path.c_str());
  std::vector<std::vector<std::uint8_t>> streams;
  for (QPDFObjectHandle object : pdf.getAllObjects()) {
    if (!object.isStream()) continue;
    QPDFObjectHandle subtype = object.getDict().getKey("/Subtype");
    const bool prc = subtype.isName() && subtype.getName() == "/PRC";
    if (!prc && !by_signature) continue;
    // qpdf_dl_all applies every filter, so the signature test below sees decoded bytes rather than
    // compressed ones.
    const std::shared_ptr<Buffer> data = object.getStreamData(qpdf_dl_all);
    const unsigned char* bytes = data->getBuffer();
    if (!prc && (data->getSize() < 3 || bytes[0] != 'P' || bytes[1] != 'R' || bytes[2] != 'C')) continue;
    streams.emplace_back(bytes, bytes + data->getSize());
  }
  return streams;
}

}  // namespace

std::vector<std::vector<std::uint8_t>> prc_streams_of_pdf(const std::filesystem::path& path) {
  return streams(path, false);
}

std::vector<std::vector<std::uint8_t>> prc_data_of_pdf(const std::filesystem::path& path) {
  return streams(path, true);
}

}  // namespace veloxa::test
