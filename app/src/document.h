// The open PDF document as the host function tables see it, on top of qpdf:
// pages in order, each page's annotations, Cos objects as 8-byte values, and
// stream data decoded by all its filters, read in chunks.
//
// Nothing here throws once a document is open: a failing qpdf call turns into
// a null answer and a recorded problem, because the host must never let an
// exception run into a plug-in's frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace vxapp {

// Object type codes as the Cos layer numbers them.
enum class CosType : std::int32_t {
  Null = 0,
  Integer = 1,
  Real = 2,
  Boolean = 3,
  Name = 4,
  String = 5,
  Dictionary = 6,
  Array = 7,
  Stream = 8,
};

// How the data of a stream is opened.
enum class StreamMode : std::int32_t {
  Raw = 0,         // the bytes as stored (after decryption)
  Unfiltered = 1,  // the same: filters not applied
  Filtered = 2,    // decoded by every filter of the stream
};

class DocumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An object of one document: the document's serial and a slot of its object
// table. Slot 0 is the null object; a value from another document reads as null.
struct ObjectRef {
  std::uint32_t document = 0;
  std::uint32_t slot = 0;
  friend bool operator==(const ObjectRef&, const ObjectRef&) = default;
};

// Decoded stream data, kept in memory up to a limit and in an anonymous
// temporary file beyond it, so a stream of any size is never held whole.
class StreamData {
 public:
  static constexpr std::size_t kMemoryLimit = 8u << 20;
  // The temporary file's stream buffer.
  static constexpr std::size_t kSpillBufferSize = 64u << 10;

  StreamData();
  ~StreamData();
  StreamData(const StreamData&) = delete;
  StreamData& operator=(const StreamData&) = delete;

  // Appends bytes while filling; false when the spill file cannot be written.
  bool append(const unsigned char* data, std::size_t size);
  // Copies up to `size` bytes from the read position; 0 at the end or on an error.
  std::size_t read(void* buffer, std::size_t size);
  std::uint64_t size() const { return size_; }

 private:
  std::vector<unsigned char> memory_;
  std::FILE* spill_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
  bool spill_seeked_ = false;
};

struct Page;

class Document {
 public:
  // Opens and, where qpdf can, repairs `path`. Throws DocumentError with a
  // message that says what went wrong (missing, not a PDF, damaged beyond
  // repair, protected by a password).
  static std::unique_ptr<Document> open(const std::string& path);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  const std::string& path() const { return path_; }
  std::uint32_t serial() const { return serial_; }
  bool encrypted() const { return encrypted_; }
  // What qpdf had to repair or work around while reading, in order.
  const std::vector<std::string>& warnings() const { return warnings_; }
  // Problems met while answering requests (unreadable objects, undecodable streams).
  const std::vector<std::string>& problems() const { return problems_; }

  std::size_t page_count() const { return pages_.size(); }
  // The page record of a zero-based index, or null when out of range.
  Page* page(std::size_t index);
  std::size_t annotation_count(Page& page);
  // The annotation at a zero-based index of the page's /Annots, or the null object.
  ObjectRef annotation(Page& page, std::size_t index);
  ObjectRef page_object(const Page& page);

  CosType type(ObjectRef object);
  // A dictionary entry; a stream answers from its dictionary. Null when absent.
  ObjectRef lookup(ObjectRef object, std::string_view key);
  // The text of a name object without its slash, or nothing for another type.
  std::optional<std::string> name(ObjectRef object);
  std::optional<std::int64_t> integer(ObjectRef object);
  // The number of elements of an array (0 for anything else), and one element
  // (the null object when out of range).
  std::size_t array_length(ObjectRef object);
  ObjectRef array_element(ObjectRef object, std::size_t index);
  // The stream's data in `mode`, or null when it cannot be read (a problem is recorded).
  std::unique_ptr<StreamData> open_stream(ObjectRef object, StreamMode mode);

  // The qpdf object behind a value (a null object for an unknown one).
  QPDFObjectHandle handle(ObjectRef object);
  // The value for a qpdf object of this document.
  ObjectRef ref(QPDFObjectHandle object);
  // Text naming the object for messages: "object 12 0" or "a direct object".
  std::string describe(ObjectRef object);

 private:
  Document() = default;
  void note(std::string problem);
  void collect_warnings();
  // Records a problem when the repair dropped an indirect object that could
  // not be read (it then reads as null), once per object.
  void note_if_lost(QPDFObjectHandle object);

  std::string path_;
  std::uint32_t serial_ = 0;
  bool encrypted_ = false;
  std::unique_ptr<QPDF> pdf_;
  std::vector<std::unique_ptr<Page>> pages_;
  std::vector<QPDFObjectHandle> objects_;  // slot n - 1
  std::map<QPDFObjGen, std::uint32_t> indirect_;
  std::map<std::pair<std::uint32_t, std::string>, std::uint32_t> lookups_;  // (object, key) -> value
  std::vector<std::string> warnings_;
  std::vector<std::string> problems_;
  std::set<QPDFObjGen> lost_noted_;
};

struct Page {
  std::size_t index = 0;
  QPDFObjectHandle object;
  std::optional<std::vector<QPDFObjectHandle>> annotations;  // read on first use
  std::vector<std::optional<ObjectRef>> annotation_refs;
};

}  // namespace vxapp
