/*
 * Wraps a qpdf document for the host: open() checks the file, parses and repairs it, and records
 * its pages, and later requests go through ObjectRef values, small slot numbers that ref() hands
 * out and handle() turns back into qpdf handles. Each accessor catches qpdf exceptions, records a
 * problem through note(), and answers with the null object, nothing or zero. qpdf's pending
 * warnings are copied into warnings_ after calls that may raise them. Stream data flows through a
 * StreamDataPipeline into a StreamData buffer that spills to a temporary file past its memory
 * limit.
 */
#include "document.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFExc.hh>

namespace vxapp {
namespace {

// Process-wide counter giving each opened document its own serial, starting at 1 so a default
// ObjectRef (serial 0) matches no document; atomic so documents opened on different threads still
// get distinct serials.
std::atomic<std::uint32_t> g_next_serial{1};

// Feeds decoded bytes into StreamData; a failed spill write is remembered and
// reported once the pipe has finished.
class StreamDataPipeline final : public Pipeline {
 public:
  // A pipeline with no next stage: qpdf hands each decoded chunk to write(), which appends it to
  // the buffer.
  explicit StreamDataPipeline(StreamData& data) : Pipeline("stream data", nullptr), data_(data) {}
  void write(unsigned char const* buffer, size_t size) override {
    try {
      // After one failed append, later chunks are dropped rather than written past a gap;
      // bad_alloc is caught here instead of passing into qpdf's code, and open_stream checks the
      // flags once piping returns.
      if (ok_ && !data_.append(buffer, size)) ok_ = false;
    } catch (const std::bad_alloc&) {
      ok_ = false;
      out_of_memory_ = true;
    }
  }
  // Nothing to flush, since every chunk is appended as it arrives.
  void finish() override {}
  bool ok() const { return ok_; }
  bool out_of_memory() const { return out_of_memory_; }

 private:
  StreamData& data_;
  bool ok_ = true;
  bool out_of_memory_ = false;
};

// "%PDF-" must occur in the first kilobyte, as readers accept it.
bool looks_like_pdf(const std::string& path) {
  // For a file shorter than 1024 bytes, gcount is below the buffer size, so only the bytes
  // actually read are searched; an unreadable file yields zero bytes and answers false.
  std::ifstream in(path, std::ios::binary);
  char head[1024];
  in.read(head, sizeof head);
  const std::string_view text(head, static_cast<std::size_t>(in.gcount()));
  return text.find("%PDF-") != std::string_view::npos;
}

// Whether qpdf's text of a failure says that an allocation failed.
bool mentions_out_of_memory(const std::string& text) {
  return text.find("bad_alloc") != std::string::npos;
}

// /Filter may be a single name or an array of names; array entries that are not names are skipped
// and the rest are joined with spaces, e.g. [/ASCII85Decode /FlateDecode] gives "/ASCII85Decode
// /FlateDecode", while a missing /Filter gives an empty string.
std::string filters_of(QPDFObjectHandle stream) {
  QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
  if (filter.isName()) return filter.getName();
  std::string names;
  if (filter.isArray())
    for (auto& item : filter.getArrayAsVector())
      if (item.isName()) names += (names.empty() ? "" : " ") + item.getName();
  return names;
}

}  // namespace

// ---- StreamData ----

StreamData::StreamData() = default;

StreamData::~StreamData() {
  // A tmpfile() file is deleted when it is closed.
  if (spill_ != nullptr) std::fclose(spill_);
}

// Bytes stay in memory while the total fits within kMemoryLimit (8 MiB); the first append that
// would pass it creates the temporary file, copies the memory into it and frees the memory, and
// every later append goes to the file. Example: appending 6 MiB and then 3 MiB keeps the first in
// memory, and the second call writes 6 MiB and then 3 MiB to the file.
bool StreamData::append(const unsigned char* data, std::size_t size) {
  if (spill_ == nullptr && memory_.size() + size <= kMemoryLimit) {
    memory_.insert(memory_.end(), data, data + size);
    size_ += size;
    return true;
  }
  if (spill_ == nullptr) {
    spill_ = std::tmpfile();
    if (spill_ == nullptr) return false;
    // large pieces in and out: the data is written once and read once
    std::setvbuf(spill_, nullptr, _IOFBF, kSpillBufferSize);
    // A failed copy returns false with size_ unchanged; the pipeline then stops appending.
    if (!memory_.empty() && std::fwrite(memory_.data(), 1, memory_.size(), spill_) != memory_.size()) return false;
    memory_.clear();
    memory_.shrink_to_fit();
  }
  if (size > 0 && std::fwrite(data, 1, size, spill_) != size) return false;
  size_ += size;
  return true;
}

// Reads sequentially from position_, never past size_; a call at the end returns 0.
std::size_t StreamData::read(void* buffer, std::size_t size) {
  const std::uint64_t left = size_ - position_;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, size));
  if (n == 0) return 0;
  if (spill_ == nullptr) {
    std::memcpy(buffer, memory_.data() + position_, n);
    position_ += n;
    return n;
  }
  // Writing left the file position at the end with bytes still buffered, so the first read flushes
  // and rewinds once; after that, reads continue from where the previous one stopped.
  if (!spill_seeked_) {
    if (std::fflush(spill_) != 0 || std::fseek(spill_, 0, SEEK_SET) != 0) return 0;
    spill_seeked_ = true;
  }
  // A short read advances position_ only by the bytes actually read.
  const std::size_t got = std::fread(buffer, 1, n, spill_);
  position_ += got;
  return got;
}

// ---- Document ----

Document::~Document() = default;

// The checks run in order, so the message names the first reason that applies: missing, a folder,
// unreadable, or no %PDF- header; only then does qpdf parse the file.
std::unique_ptr<Document> Document::open(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw DocumentError("cannot open " + path + ": " + std::strerror(errno));
  if (S_ISDIR(info.st_mode)) throw DocumentError(path + " is a folder, not a PDF file");
  {
    // Opening a stream here lets a permission error be reported through errno before qpdf is
    // involved.
    std::ifstream probe(path, std::ios::binary);
    if (!probe) throw DocumentError("cannot read " + path + ": " + std::strerror(errno));
  }
  if (!looks_like_pdf(path)) throw DocumentError(path + " is not a PDF file (no %PDF- header)");

  std::unique_ptr<Document> doc(new Document());
  doc->path_ = path;
  doc->serial_ = g_next_serial.fetch_add(1);
  doc->pdf_ = std::make_unique<QPDF>();
  // Suppressed warnings are still kept for getWarnings(); with recovery turned on, qpdf tries to
  // rebuild a damaged file instead of failing.
  doc->pdf_->setSuppressWarnings(true);
  doc->pdf_->setAttemptRecovery(true);
  try {
    doc->pdf_->processFile(path.c_str(), "");
    doc->encrypted_ = doc->pdf_->isEncrypted();
    const auto& pages = doc->pdf_->getAllPages();
    for (std::size_t i = 0; i < pages.size(); ++i) {
      auto page = std::make_unique<Page>();
      page->index = i;
      page->object = pages[i];
      doc->pages_.push_back(std::move(page));
    }
  } catch (const std::bad_alloc&) {
    throw DocumentError("out of memory while reading " + path);
  } catch (const QPDFExc& e) {
    // Out-of-memory inside qpdf is recognised from the message text before the error code is
    // examined, e.g. "bad_alloc" in the detail.
    const std::string detail = e.getMessageDetail().empty() ? e.what() : e.getMessageDetail();
    if (mentions_out_of_memory(detail)) throw DocumentError("out of memory while reading " + path);
    switch (e.getErrorCode()) {
      case qpdf_e_password:
        throw DocumentError(path + " is protected by a password; remove the protection and try again");
      case qpdf_e_system:
        throw DocumentError("cannot read " + path + ": " + detail);
      case qpdf_e_unsupported:
        throw DocumentError(path + " uses a PDF feature that cannot be read: " + detail);
      default:
        throw DocumentError(path + " is damaged and cannot be repaired (" + detail +
                            "); make it again or save it anew from the program that made it");
    }
  } catch (const std::exception& e) {
    if (mentions_out_of_memory(e.what())) throw DocumentError("out of memory while reading " + path);
    throw DocumentError(path + " cannot be read: " + e.what());
  }
  doc->collect_warnings();
  return doc;
}

void Document::collect_warnings() {
  for (auto& w : pdf_->getWarnings())
    warnings_.push_back(w.getMessageDetail().empty() ? w.what() : w.getMessageDetail());
}

// Copies pending warnings first, so warnings() is up to date whenever a problem is recorded.
void Document::note(std::string problem) {
  collect_warnings();
  // Keep the list bounded: a damaged file can fail the same way many times.
  if (problems_.size() < 100) problems_.push_back(std::move(problem));
}

Page* Document::page(std::size_t index) {
  return index < pages_.size() ? pages_[index].get() : nullptr;
}

std::size_t Document::annotation_count(Page& page) {
  // The list is emplaced before reading, so a failed or non-array /Annots leaves it empty: the
  // page reports 0 annotations and is not read again.
  if (!page.annotations) {
    page.annotations.emplace();
    try {
      QPDFObjectHandle annots = page.object.getKey("/Annots");
      if (annots.isArray()) *page.annotations = annots.getArrayAsVector();
      page.annotation_refs.assign(page.annotations->size(), std::nullopt);
    } catch (const std::exception& e) {
      note("the annotations of page " + std::to_string(page.index + 1) + " cannot be read: " + e.what());
    }
  }
  return page.annotations->size();
}

ObjectRef Document::annotation(Page& page, std::size_t index) {
  // An index out of range gives the null object; the call also loads the list on first use.
  if (index >= annotation_count(page)) return {serial_, 0};
  auto& known = page.annotation_refs[index];
  // Each annotation's ref is resolved once and cached by index.
  if (!known) known = ref((*page.annotations)[index]);
  return *known;
}

ObjectRef Document::page_object(const Page& page) {
  return ref(page.object);
}

// slot n maps to objects_[n - 1], e.g. slot 3 to objects_[2]; a ref from another document, slot 0
// or a slot past the table reads as null.
QPDFObjectHandle Document::handle(ObjectRef object) {
  if (object.document != serial_ || object.slot == 0 || object.slot > objects_.size())
    return QPDFObjectHandle::newNull();
  return objects_[object.slot - 1];
}

void Document::note_if_lost(QPDFObjectHandle object) {
  const QPDFObjGen id = object.getObjGen();
  // An object is added to lost_noted_ only when a matching warning is found, so an object with no
  // such warning is checked again on each request.
  if (lost_noted_.contains(id)) return;
  collect_warnings();
  // qpdf words such a loss "object N/G: error reading object: <reason>".
  const std::string prefix = "object " + std::to_string(id.getObj()) + "/" + std::to_string(id.getGen()) + ": ";
  for (const std::string& warning : warnings_) {
    if (!warning.starts_with(prefix)) continue;
    lost_noted_.insert(id);
    note("object " + std::to_string(id.getObj()) + " " + std::to_string(id.getGen()) +
         " is damaged and was lost in the repair (" + warning.substr(prefix.size()) + ")");
    return;
  }
}

ObjectRef Document::ref(QPDFObjectHandle object) {
  try {
    if (!object.isInitialized()) return {serial_, 0};
    // An indirect reference that resolves to null is checked against the repair warnings before it
    // is answered as slot 0.
    if (object.isNull()) {
      if (object.isIndirect()) note_if_lost(object);
      return {serial_, 0};
    }
  } catch (const std::exception& e) {
    note(std::string("an object cannot be read: ") + e.what());
    return {serial_, 0};
  }
  // An indirect object keeps one slot; direct objects are reached only through
  // the cached lookups below. Either way the table grows with the distinct
  // objects asked for, not with the number of requests.
  const bool indirect = object.isIndirect();
  if (indirect) {
    // The same indirect object always gets the same slot, so equal refs mean the same object; a
    // direct object gets a new slot on each call.
    auto known = indirect_.find(object.getObjGen());
    if (known != indirect_.end()) return {serial_, known->second};
  }
  objects_.push_back(object);
  // The slot is the size after the push, so the first object gets slot 1.
  const auto slot = static_cast<std::uint32_t>(objects_.size());
  if (indirect) indirect_.emplace(object.getObjGen(), slot);
  return {serial_, slot};
}

std::string Document::describe(ObjectRef object) {
  QPDFObjectHandle h = handle(object);
  // Null and unknown refs are not indirect, so they are also described as "a direct object".
  if (h.isIndirect()) return "object " + std::to_string(h.getObjectID()) + " " + std::to_string(h.getGeneration());
  return "a direct object";
}

CosType Document::type(ObjectRef object) {
  QPDFObjectHandle h = handle(object);
  try {
    if (h.isStream()) return CosType::Stream;
    if (h.isDictionary()) return CosType::Dictionary;
    if (h.isArray()) return CosType::Array;
    if (h.isName()) return CosType::Name;
    if (h.isString()) return CosType::String;
    if (h.isBool()) return CosType::Boolean;
    if (h.isInteger()) return CosType::Integer;
    // Any other kind of object, or a read that throws, answers Null.
    if (h.isReal()) return CosType::Real;
  } catch (const std::exception& e) {
    note(describe(object) + " cannot be read: " + e.what());
  }
  return CosType::Null;
}

ObjectRef Document::lookup(ObjectRef object, std::string_view key) {
  QPDFObjectHandle h = handle(object);
  try {
    QPDFObjectHandle dict = h.isStream() ? h.getDict() : h;
    if (!dict.isDictionary()) return {serial_, 0};
    // Caching by (slot, key) means repeated lookups on one ref return the same value slot, instead
    // of adding a new slot for a direct value each time.
    auto cache_key = std::make_pair(object.slot, std::string(key));
    auto known = lookups_.find(cache_key);
    if (known != lookups_.end()) return {serial_, known->second};
    // Keys are given without the slash: "Subtype" reads /Subtype.
    const ObjectRef value = ref(dict.getKey("/" + std::string(key)));
    lookups_.emplace(std::move(cache_key), value.slot);
    return value;
  } catch (const std::exception& e) {
    note("entry /" + std::string(key) + " of " + describe(object) + " cannot be read: " + e.what());
    return {serial_, 0};
  }
}

std::optional<std::string> Document::name(ObjectRef object) {
  QPDFObjectHandle h = handle(object);
  try {
    if (!h.isName()) return std::nullopt;
    std::string text = h.getName();
    // qpdf names keep their slash: "/U3D" gives "U3D".
    if (!text.empty() && text[0] == '/') text.erase(0, 1);
    return text;
  } catch (const std::exception& e) {
    note(describe(object) + " cannot be read: " + e.what());
    return std::nullopt;
  }
}

std::optional<std::int64_t> Document::integer(ObjectRef object) {
  QPDFObjectHandle h = handle(object);
  try {
    if (h.isInteger()) return h.getIntValue();
  } catch (const std::exception& e) {
    note(describe(object) + " cannot be read: " + e.what());
  }
  return std::nullopt;
}

std::size_t Document::array_length(ObjectRef object) {
  QPDFObjectHandle h = handle(object);
  try {
    if (h.isArray()) return static_cast<std::size_t>(h.getArrayNItems());
  } catch (const std::exception& e) {
    note(describe(object) + " cannot be read: " + e.what());
  }
  return 0;
}

ObjectRef Document::array_element(ObjectRef object, std::size_t index) {
  if (index >= array_length(object)) return {serial_, 0};
  // Elements share lookups_ with dictionary entries under "#" plus the index, e.g. element 2 under
  // "#2"; a slot holds a single object, and only arrays get this far because of the length check
  // above.
  auto cache_key = std::make_pair(object.slot, "#" + std::to_string(index));
  auto known = lookups_.find(cache_key);
  if (known != lookups_.end()) return {serial_, known->second};
  try {
    const ObjectRef value = ref(handle(object).getArrayItem(static_cast<int>(index)));
    lookups_.emplace(std::move(cache_key), value.slot);
    return value;
  } catch (const std::exception& e) {
    note("element " + std::to_string(index) + " of " + describe(object) + " cannot be read: " + e.what());
    return {serial_, 0};
  }
}

// Raw and Unfiltered both pipe the stored bytes (qpdf_dl_none), while Filtered decodes every
// filter (qpdf_dl_all).
std::unique_ptr<StreamData> Document::open_stream(ObjectRef object, StreamMode mode) {
  QPDFObjectHandle h = handle(object);
  if (!h.isStream()) return nullptr;
  auto data = std::make_unique<StreamData>();
  StreamDataPipeline pipe(*data);
  try {
    const bool decode = mode == StreamMode::Filtered;
    bool attempted = false;
    const bool ok = h.pipeStreamData(&pipe, &attempted, 0, decode ? qpdf_dl_all : qpdf_dl_none, true, false);
    // Failures are checked in order: allocation, buffering (errno from tmpfile or fwrite), then
    // qpdf's own failure.
    if (pipe.out_of_memory()) {
      note("out of memory while reading the data of " + describe(object));
      return nullptr;
    }
    if (!pipe.ok()) {
      note("the data of " + describe(object) + " cannot be buffered: " + std::strerror(errno));
      return nullptr;
    }
    if (!ok) {
      note("the data of " + describe(object) + " is damaged and cannot be decoded");
      collect_warnings();
      return nullptr;
    }
    // qpdf reports through `attempted` whether it applied the filters; a filtered stream it did
    // not decode is refused, so encoded bytes are never returned as decoded data.
    if (decode && !attempted && !filters_of(h).empty()) {
      note("the data of " + describe(object) + " uses filters that cannot be decoded: " + filters_of(h));
      return nullptr;
    }
  } catch (const std::bad_alloc&) {
    note("out of memory while reading the data of " + describe(object));
    return nullptr;
  } catch (const std::exception& e) {
    note("the data of " + describe(object) + " cannot be read: " + e.what());
    return nullptr;
  }
  collect_warnings();
  return data;
}

}  // namespace vxapp
