// Loading a PRC file: the uncompressed headers, the sections of every file
// structure, the model file, and the resolution of all references between
// them. Parsing throws ParseError internally; load_model turns it into a
// LoadError naming the structure and the offset.

#include "prc/reader.h"

#include "brep_reader.h"
#include "inflate.h"
#include "sections.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace prc {

namespace {

// The type codes that must follow the schema at the start of the model file and of every globals
// section.
constexpr std::uint32_t kModelFile = 301;
constexpr std::uint32_t kGlobals = 303;

// Little-endian reader of the uncompressed headers; offsets in bytes.
class ByteReader {
 public:
  // An offset equal to the data size is accepted and leaves nothing to read, so the first read
  // after it fails in need().
  ByteReader(std::span<const std::uint8_t> data, std::size_t offset) : data_(data), pos_(offset) {
    if (offset > data.size())
      throw ParseError("offset " + std::to_string(offset) + " lies beyond the end of the data", offset);
  }

  // Bytes 01 02 03 04 give 0x04030201.
  std::uint32_t u32(const char* what) {
    need(4, what);
    const std::uint32_t v = std::uint32_t{data_[pos_]} | std::uint32_t{data_[pos_ + 1]} << 8 |
                            std::uint32_t{data_[pos_ + 2]} << 16 | std::uint32_t{data_[pos_ + 3]} << 24;
    pos_ += 4;
    return v;
  }
  void signature(const char* what) {
    need(3, what);
    if (data_[pos_] != 'P' || data_[pos_ + 1] != 'R' || data_[pos_ + 2] != 'C')
      throw ParseError(std::string(what) + " does not start with \"PRC\"", pos_);
    pos_ += 3;
  }
  // The four words are read in order, each little-endian, so the identity takes 16 bytes.
  Uuid uuid(const char* what) {
    Uuid id;
    for (auto& w : id.words) w = u32(what);
    return id;
  }
  void skip(std::size_t n, const char* what) {
    need(n, what);
    pos_ += n;
  }
  std::size_t position() const { return pos_; }

 private:
  // Comparing n with the bytes left, rather than pos_ + n with the size, cannot overflow. pos_
  // never passes the size, because the constructor and every advance check it first.
  void need(std::size_t n, const char* what) const {
    if (n > data_.size() - pos_) throw ParseError(std::string("data ends inside ") + what, pos_);
  }
  std::span<const std::uint8_t> data_;
  std::size_t pos_;
};

// read_file_structure takes offsets[0] as the structure header (read uncompressed), then the
// globals, tree, tessellation and geometry sections.
struct FileStructureEntry {
  Uuid uuid;
  std::vector<std::uint32_t> offsets;
};

// Four words printed as eight hex digits each and joined by hyphens: {1, 2, 3, 4} gives
// 00000001-00000002-00000003-00000004. At most ten characters with the terminator go into the
// buffer.
std::string uuid_text(const Uuid& id) {
  std::string text;
  char buffer[12];
  for (std::size_t i = 0; i < 4; ++i) {
    std::snprintf(buffer, sizeof buffer, "%s%08x", i ? "-" : "", id.words[i]);
    text += buffer;
  }
  return text;
}

class Loader {
 public:
  // Without a limit in the options, the inflation budget is 64 MiB plus 256 bytes per input byte.
  // For a 1 MB file that is 64 MiB + 256 MB, shared by every section of every file structure.
  Loader(std::span<const std::uint8_t> data, const LoadOptions& options)
      : data_(data), options_(options), compressed_meshes_(options.decoding_threads) {
    budget_ = options.max_inflated_bytes;
    if (budget_ == 0) budget_ = (std::size_t{64} << 20) + data.size() * 256;
  }

  // Every file structure is read before linking, because references may point into any of them.
  // The label is set before the header is read, so a header fault names "file header".
  std::unique_ptr<Model> load() {
    model_ = std::make_unique<Model>();
    set_structure("file header", false);
    read_file_header();
    try {
      for (std::size_t i = 0; i < entries_.size(); ++i) read_file_structure(i);
      read_model_file();
    } catch (...) {
      // A mesh that failed to decode lies before this error.
      fail_on_decoded_meshes();
      throw;
    }
    take_decoded_meshes();
    set_structure("references", false);
    link();
    check_walk();
    return std::move(model_);
  }

  // Offsets are bits inside an inflated stream and bytes elsewhere. Reference faults are thrown
  // with offset 0, so their message leaves the position out.
  LoadError error(const ParseError& e) const {
    LoadError error;
    error.structure = structure();
    error.offset = e.bit_offset();
    error.message = error.structure + (offset_in_bits_ ? ", bit " : ", byte ") + std::to_string(e.bit_offset()) + ": " +
                    e.description();
    if (!offset_in_bits_ && error.structure == "references") error.message = error.structure + ": " + e.description();
    return error;
  }

 private:
  // A structure_index_ meaning that the report names a part of the whole file rather than a file
  // structure.
  static constexpr std::size_t kWholeFile = static_cast<std::size_t>(-1);

  // What is being read, for error reports: a part of the file, or a part of
  // file structure `file_structure` named as before + "file structure N" +
  // after. The text is made only for a report.
  void set_structure(const char* part, bool bits) { set_structure(part, kWholeFile, "", bits); }
  // Only the literal pointers and the index are stored. structure() builds the text only when an
  // error is reported, so changing the label before every section costs nothing.
  void set_structure(const char* before, std::size_t file_structure, const char* after, bool bits) {
    structure_before_ = before;
    structure_index_ = file_structure;
    structure_after_ = after;
    offset_in_bits_ = bits;
  }
  std::string structure() const {
    if (structure_index_ == kWholeFile) return structure_before_;
    return structure_before_ + ("file structure " + std::to_string(structure_index_)) + structure_after_;
  }

  // Each file structure description takes at least 24 bytes (16 of identity, a reserved word and
  // an offset count). The check before resize() uses that to reject a count the data cannot hold
  // before anything is allocated.
  void read_file_header() {
    ByteReader in(data_, 0);
    in.signature("file header");
    model_->minimal_version_for_read = in.u32("file header");
    model_->authoring_version = in.u32("file header");
    in.uuid("file header");  // file
    in.uuid("file header");  // application
    const std::uint32_t count = in.u32("file header");
    if (std::size_t{count} * 24 > data_.size() - in.position())
      throw ParseError("file structure count " + std::to_string(count) + " exceeds the data", in.position());
    entries_.resize(count);
    for (auto& entry : entries_) {
      entry.uuid = in.uuid("file structure description");
      in.u32("file structure description");  // reserved
      const std::uint32_t offsets = in.u32("file structure description");
      // At least four offsets are required because the header, globals, tree and tessellation
      // sections are always read. The count is checked against the bytes left, like the structure
      // count.
      if (offsets < 4 || std::size_t{offsets} * 4 > data_.size() - in.position())
        throw ParseError("file structure description holds " + std::to_string(offsets) + " section offsets",
                         in.position());
      entry.offsets.resize(offsets);
      for (auto& offset : entry.offsets) offset = in.u32("section offsets");
    }
    model_file_start_ = in.u32("file header");
    // The model file start joins the section offsets, so inflate_at can bound the length of any
    // section by the next offset in sorted order.
    for (const auto& entry : entries_)
      sorted_offsets_.insert(sorted_offsets_.end(), entry.offsets.begin(), entry.offsets.end());
    sorted_offsets_.push_back(model_file_start_);
    std::sort(sorted_offsets_.begin(), sorted_offsets_.end());
    // After sorting, equal identities lie next to each other, so one pass finds every duplicate.
    // file_structure_of later binary-searches this list.
    for (std::size_t i = 0; i < entries_.size(); ++i)
      identities_.push_back({entries_[i].uuid.words, static_cast<std::uint32_t>(i)});
    std::sort(identities_.begin(), identities_.end());
    for (std::size_t i = 1; i < identities_.size(); ++i)
      if (identities_[i].first == identities_[i - 1].first)
        throw ParseError("file structures " + std::to_string(identities_[i - 1].second) + " and " +
                             std::to_string(identities_[i].second) + " share one identity",
                         in.position());
    // After the end-of-model-file word, each uncompressed file is a u32 length followed by that
    // many bytes, and all of them are skipped.
    in.u32("file header");  // end of the model file
    const std::uint32_t files = in.u32("file header");
    for (std::uint32_t i = 0; i < files; ++i) in.skip(in.u32("uncompressed file"), "uncompressed file");
  }

  // Waits for the queued highly compressed meshes; the first that failed
  // to decode fails the load, reported as its section's reader would.
  std::vector<DecodedTessellation> fail_on_decoded_meshes() {
    // `failed` goes to finish_queued_meshes. When a ParseError comes back, the file structure
    // index it holds names the tessellation section in the report, with a bit offset.
    std::uint32_t failed = 0;
    try {
      return finish_queued_meshes(compressed_meshes_, queued_meshes_, failed);
    } catch (const ParseError&) {
      set_structure("tessellation section of ", failed, "", true);
      throw;
    }
  }

  // Moves the decoded meshes into their tessellations. Meshes are decoded
  // while the file structures after theirs are read.
  void take_decoded_meshes() {
    // decoded[k] belongs to queued_meshes_[k] because the results come back in queuing order.
    std::vector<DecodedTessellation> decoded = fail_on_decoded_meshes();
    for (std::size_t k = 0; k < decoded.size(); ++k) {
      const QueuedMesh& mesh = queued_meshes_[k];
      Tessellation& tess = model_->file_structures[mesh.file_structure]->tessellations[mesh.tessellation];
      tess.coordinates = std::move(decoded[k].mesh.coordinates);
      tess.triangles = std::move(decoded[k].mesh.triangles);
    }
    queued_meshes_.clear();
  }

  // With offsets 100 and 400 and a model file at 900, the section at 100 gets a hint of 300 bytes.
  // The last section is bounded by the data size. The input still runs to the end of the data,
  // because inflation stops at the stream's own end.
  InflatedData inflate_at(std::uint32_t offset) {
    if (offset >= data_.size())
      throw ParseError("section offset " + std::to_string(offset) + " lies beyond the end of the data", offset);
    // The next known offset after this one bounds the compressed length.
    const auto next = std::upper_bound(sorted_offsets_.begin(), sorted_offsets_.end(), offset);
    const std::size_t end = next == sorted_offsets_.end() ? data_.size() : *next;
    return inflate_section(data_.subspan(offset), end - offset, budget_);
  }

  // A section ends with its last field; what follows is zero padding (some
  // writers add whole zero bytes). Anything else means the parse lost step.
  void require_padding(SectionReader& reader) {
    // The rest is read in pieces of at most 32 bits. A fault reports the bit where padding began
    // and how many bits follow it.
    BitReader& bits = reader.bits;
    const std::size_t at = bits.bit_position();
    while (bits.bits_left() > 0) {
      const unsigned n = static_cast<unsigned>(std::min<std::size_t>(bits.bits_left(), 32));
      if (bits.read_bits(n) != 0)
        throw ParseError(std::to_string(bits.bit_count() - at) + " bits that are not padding follow the last field",
                         at);
    }
  }

  // Each label is first set with byte offsets, so an inflation fault is reported in bytes. It
  // switches to bits once the inflated stream is parsed.
  void read_file_structure(std::size_t index) {
    const FileStructureEntry& entry = entries_[index];
    auto fs = std::make_unique<FileStructure>();
    fs->uuid = entry.uuid;
    set_structure("", index, " header", false);
    ByteReader in(data_, entry.offsets[0]);
    in.signature("file structure header");
    fs->minimal_version_for_read = in.u32("file structure header");
    fs->authoring_version = in.u32("file structure header");
    const Uuid uuid = in.uuid("file structure header");
    if (!(uuid == entry.uuid))
      throw ParseError("file structure header names " + uuid_text(uuid) + " instead of " + uuid_text(entry.uuid),
                       in.position());

    set_structure("globals section of ", index, "", false);
    // The globals come first because their schema is needed to read every other section. `globals`
    // stays alive to the end of this method so its body can be read again below.
    const InflatedData globals = inflate_at(entry.offsets[1]);
    set_structure("globals section of ", index, "", true);
    std::size_t globals_body = 0;  // bit position after the schema and type code
    {
      BitReader bits(globals.bytes());
      // The Schema lives on the heap, so the reference taken below stays valid when later file
      // structures grow schemas_.
      schemas_.push_back(std::make_unique<Schema>(Schema::read(bits)));
      const std::size_t at = bits.bit_position();
      if (bits.read_unsigned_integer() != kGlobals) throw ParseError("globals section does not hold type 303", at);
      globals_body = bits.bit_position();
    }
    const Schema& schema = *schemas_.back();
    const std::uint32_t version = fs->authoring_version;

    set_structure("tree section of ", index, "", false);
    {
      const InflatedData tree = inflate_at(entry.offsets[2]);
      set_structure("tree section of ", index, "", true);
      // links_[index] belongs to this file structure, and link() reads it with the same index.
      links_.emplace_back();
      SectionReader reader(tree.bytes(), schema, version);
      read_tree_section(reader, *fs, links_.back());
      require_padding(reader);
    }

    // The rest of the globals is read only for the reference coordinate
    // systems, when an item names one.
    const auto& systems = links_.back().item_coordinate_systems;
    if (std::any_of(systems.begin(), systems.end(), [](std::uint32_t s) { return s != 0; })) {
      set_structure("globals section of ", index, "", true);
      SectionReader reader(globals.bytes(), schema, version);
      // The second reading starts at the saved bit position after the schema and the type code,
      // which were already checked.
      reader.bits.skip_bits(globals_body);
      read_globals_section(reader, *fs);
      require_padding(reader);
    }

    set_structure("tessellation section of ", index, "", false);
    {
      const InflatedData tessellations = inflate_at(entry.offsets[3]);
      set_structure("tessellation section of ", index, "", true);
      SectionReader reader(tessellations.bytes(), schema, version);
      read_tessellation_section(reader, *fs, static_cast<std::uint32_t>(index), compressed_meshes_, queued_meshes_);
      require_padding(reader);
    }
    // The geometry section is inflated only when some item needs it. Its faults do not stop the
    // load.
    if (needs_exact_geometry(links_.back())) read_geometry_section(*fs, entry, schema, index);
    // check_walk and link use these indices to find an occurrence's or part's file structure.
    for (auto& part : fs->parts) part.file_structure = static_cast<std::uint32_t>(index);
    for (auto& occurrence : fs->occurrences) occurrence.file_structure = static_cast<std::uint32_t>(index);
    model_->file_structures.push_back(std::move(fs));
  }

  // item_bodies[i][1] is the 1-based body, and 0 means none. kAlways asks for geometry whenever
  // any item names a body. Any other mode except kNever asks for it only when such an item also
  // has no tessellation.
  bool needs_exact_geometry(const TreeLinks& links) const {
    using Mode = LoadOptions::ExactGeometry;
    if (options_.exact_geometry == Mode::kNever) return false;
    for (std::size_t i = 0; i < links.item_bodies.size(); ++i) {
      if (links.item_bodies[i][1] == 0) continue;
      if (options_.exact_geometry == Mode::kAlways || links.item_tessellations[i] == 0) return true;
    }
    return false;
  }

  // Exact geometry serves items that lack a tessellation; a fault in it is
  // kept as the file structure's geometry error, so the rest of the model
  // still loads.
  void read_geometry_section(FileStructure& fs, const FileStructureEntry& entry, const Schema& schema,
                             std::size_t index) {
    // The label is set before inflating, so the error kept for a failed inflation also names the
    // geometry section.
    set_structure("geometry section of ", index, "", false);
    try {
      const InflatedData geometry = inflate_at(entry.offsets[4]);
      set_structure("geometry section of ", index, "", true);
      SectionReader reader(geometry.bytes(), schema, fs.authoring_version);
      BrepReader(reader).read_geometry_section(fs.contexts);
      require_padding(reader);
    } catch (const ParseError& e) {
      // The contexts are dropped so that no half-read geometry stays. link_bodies then returns at
      // once and leaves every body unlinked.
      fs.contexts.clear();
      fs.geometry_error = error(e).message;
    }
  }

  // A separate BitReader reads the schema only to learn where it ends. The SectionReader built
  // with that schema then skips the same number of bits.
  void read_model_file() {
    set_structure("model file", false);
    const InflatedData bytes = inflate_at(model_file_start_);
    set_structure("model file", true);
    BitReader schema_bits(bytes.bytes());
    const Schema schema = Schema::read(schema_bits);
    SectionReader reader(bytes.bytes(), schema, model_->authoring_version);
    reader.bits.skip_bits(schema_bits.bit_position());
    auto& bits = reader.bits;
    reader.expect_type(kModelFile, "model file");
    reader.read_content_base();
    model_->unit_from_cad_file = bits.read_boolean();
    model_->unit = bits.read_double();
    const std::uint32_t roots = reader.read_count(8, "root occurrences");
    roots_.reserve(roots);
    for (std::uint32_t i = 0; i < roots; ++i) {
      RootEntry root;
      // A root names its file structure by identity, as four unsigned integers. It is resolved in
      // link() once every file structure is known.
      for (auto& w : root.file_structure.words) w = bits.read_unsigned_integer();
      root.index_plus_one = bits.read_unsigned_integer();
      root.active = bits.read_boolean();
      roots_.push_back(root);
    }
    // One unsigned integer per file structure follows the roots, and it is read only to keep in
    // step with the stream.
    for (std::size_t i = 0; i < entries_.size(); ++i) bits.read_unsigned_integer();
    reader.run_schema(kModelFile);
    reader.read_user_data();
    require_padding(reader);
  }

  // Offset 0, because reference faults have no position. error() leaves the position out for
  // "references".
  [[noreturn]] void fail(const std::string& what) const { throw ParseError(what, 0); }

  // `who()` names the referrer in an error message; it is called only when
  // one is reported.
  template <typename Who>
  std::uint32_t file_structure_of(const Uuid& id, const Who& who) const {
    // Identities are unique (checked in read_file_header), so lower_bound with index 0 lands on
    // the one match if it exists.
    const auto found =
        std::lower_bound(identities_.begin(), identities_.end(), std::make_pair(id.words, std::uint32_t{0}));
    if (found != identities_.end() && found->first == id.words) return found->second;
    fail(who() + " refers to file structure " + uuid_text(id) + ", which the file does not hold");
  }

  template <typename Who>
  const ProductOccurrence* occurrence_at(std::uint32_t fs, std::uint32_t index, const Who& who) const {
    const auto& list = model_->file_structures[fs]->occurrences;
    if (index >= list.size())
      fail(who() + " refers to product occurrence " + std::to_string(index) + " of file structure " +
           std::to_string(fs) + ", which has " + std::to_string(list.size()));
    return &list[index];
  }

  template <typename Who>
  const ProductOccurrence* resolve(const OccurrenceReference& ref, std::uint32_t own_fs, const Who& who) const {
    // index_plus_one 0 means no reference. The same-file-structure flag skips the identity lookup.
    if (ref.index_plus_one == 0) return nullptr;
    const std::uint32_t fs = ref.same_file_structure ? own_fs : file_structure_of(ref.file_structure, who);
    return occurrence_at(fs, ref.index_plus_one - 1, who);
  }

  // Items name their body by context and body; a name that does not
  // resolve is a geometry error, like any other fault of exact geometry.
  static void link_bodies(FileStructure& fs, const TreeLinks& links) {
    // With no contexts (no geometry read, or it failed), every item's body pointers stay unset and
    // no further error is added.
    if (fs.contexts.empty()) return;
    for (std::size_t i = 0; i < fs.items.size(); ++i) {
      const auto [context, body] = links.item_bodies[i];
      if (body == 0) continue;
      // Context and body are 1-based, so context 2 and body 3 give contexts[1].bodies[2]. Only the
      // first bad name is kept. Context 0 is printed through int64 so it shows as -1 rather than
      // wrapping.
      if (context == 0 || context > fs.contexts.size() || body > fs.contexts[context - 1].bodies.size()) {
        if (fs.geometry_error.empty())
          fs.geometry_error = "representation item " + std::to_string(i) + " refers to body " +
                              std::to_string(body - 1) + " of topological context " +
                              std::to_string(static_cast<std::int64_t>(context) - 1) +
                              ", which the geometry section does not hold";
        continue;
      }
      fs.items[i]->context = &fs.contexts[context - 1];
      fs.items[i]->body = &fs.contexts[context - 1].bodies[body - 1];
    }
  }

  // Tessellations, coordinate systems, parts, occurrences and roots that do not resolve fail the
  // whole load. Bodies only set the geometry error.
  void link() {
    for (std::uint32_t f = 0; f < model_->file_structures.size(); ++f) {
      FileStructure& fs = *model_->file_structures[f];
      const TreeLinks& links = links_[f];
      const std::string where = "file structure " + std::to_string(f) + ": ";
      for (std::size_t i = 0; i < fs.items.size(); ++i) {
        const std::uint32_t tess = links.item_tessellations[i];
        if (tess == 0) continue;
        if (tess > fs.tessellations.size())
          fail(where + "a representation item refers to tessellation " + std::to_string(tess - 1) +
               ", but the file structure has " + std::to_string(fs.tessellations.size()));
        fs.items[i]->tessellation = &fs.tessellations[tess - 1];
      }
      link_bodies(fs, links);
      for (std::size_t i = 0; i < fs.items.size(); ++i) {
        const std::uint32_t system = links.item_coordinate_systems[i];
        if (system == 0) continue;
        if (system > fs.coordinate_systems.size())
          fail(where + "a representation item refers to coordinate system " + std::to_string(system - 1) +
               ", but the file structure has " + std::to_string(fs.coordinate_systems.size()));
        fs.items[i]->coordinate_system = fs.coordinate_systems[system - 1].get();
      }
      for (std::size_t i = 0; i < fs.occurrences.size(); ++i) {
        ProductOccurrence& occurrence = fs.occurrences[i];
        const OccurrenceLinks& l = links.occurrences[i];
        // The text naming the occurrence is built only inside fail(), so resolving many references
        // builds no strings.
        const auto who = [&where, i](const char* role) {
          return where + "product occurrence " + std::to_string(i) + role;
        };
        if (l.part_plus_one != 0) {
          if (l.part_plus_one > fs.parts.size())
            fail(who("") + " refers to part definition " + std::to_string(l.part_plus_one - 1) + ", but there are " +
                 std::to_string(fs.parts.size()));
          occurrence.part = &fs.parts[l.part_plus_one - 1];
        }
        occurrence.prototype = resolve(l.prototype, f, [&] { return who(" (prototype)"); });
        occurrence.external_data = resolve(l.external_data, f, [&] { return who(" (external data)"); });
        occurrence.children.reserve(l.children.size());
        for (std::uint32_t child : l.children)
          occurrence.children.push_back(occurrence_at(f, child, [&] { return who(" (child)"); }));
      }
    }
    // Roots always go through identity lookup. A root naming no occurrence is fatal.
    for (std::size_t i = 0; i < roots_.size(); ++i) {
      const RootEntry& root = roots_[i];
      const auto who = [i] { return "root occurrence " + std::to_string(i) + " of the model file"; };
      const std::uint32_t fs = file_structure_of(root.file_structure, who);
      if (root.index_plus_one == 0) fail(who() + " names no product occurrence");
      model_->roots.push_back({occurrence_at(fs, root.index_plus_one - 1, who), root.active});
    }
  }

  // Rejects cycles among occurrences (through prototype, external data or
  // children) and trees whose depth-first walk would be too deep or visit
  // too many entities (occurrences, and items with the items of their
  // sets). The walk counted here takes every prototype, external data and
  // child, an upper bound for a walk that lets an occurrence's own content
  // replace its prototype's. Iterative, so a deep file cannot exhaust the stack.
  void check_walk() {
    // Mark 1 means the occurrence is on the current path. Mark 2 means its visits and depth are
    // final and stay cached for every later referrer.
    struct State {
      std::uint64_t visits = 0;
      std::uint32_t depth = 0;
      std::uint8_t mark = 0;  // 0 new, 1 on the stack, 2 done
    };
    std::vector<std::vector<State>> states;
    for (const auto& fs : model_->file_structures) states.emplace_back(fs->occurrences.size());
    // Indexed by the file_structure and index stored in each occurrence, which must match its
    // place in the model's vectors.
    auto state_of = [&](const ProductOccurrence* o) -> State& { return states[o->file_structure][o->index]; };
    // Edge 0 is the prototype, 1 the external data, and 2 onward the children in order. Null edges
    // are skipped by the callers.
    auto edges = [](const ProductOccurrence* o, std::size_t k) -> const ProductOccurrence* {
      if (k == 0) return o->prototype;
      if (k == 1) return o->external_data;
      return o->children[k - 2];
    };
    const std::uint64_t limit = options_.max_walk_visits;
    // Sums saturate at limit + 1, so they cannot overflow. With limit 100, add(90, 20) gives 101,
    // and every later sum stays above the limit.
    auto add = [limit](std::uint64_t a, std::uint64_t b) { return a + b > limit ? limit + 1 : a + b; };
    // The items a walk of a part definition visits: its own and, inside
    // sets, theirs (sets nest at most 64 levels, so this recursion is short).
    auto count_items = [&](auto&& self, const RepresentationItem& item) -> std::uint64_t {
      std::uint64_t n = 1;
      for (const RepresentationItem* member : item.items) n = add(n, self(self, *member));
      return n;
    };
    // Each part's item count is computed once, however many occurrences share it.
    std::vector<std::vector<std::uint64_t>> part_items;
    for (const auto& fs : model_->file_structures) {
      auto& counts = part_items.emplace_back();
      counts.reserve(fs->parts.size());
      for (const PartDefinition& part : fs->parts) {
        std::uint64_t n = 0;
        for (const RepresentationItem* item : part.items) n = add(n, count_items(count_items, *item));
        counts.push_back(n);
      }
    }
    auto items_of = [&](const PartDefinition& part) { return part_items[part.file_structure][part.index]; };

    struct Frame {
      const ProductOccurrence* occurrence;
      std::size_t next;
    };
    std::vector<Frame> stack;
    for (const auto& fs : model_->file_structures) {
      for (const auto& start : fs->occurrences) {
        // An occurrence already finished from an earlier start is not walked again, so the whole
        // walk takes time linear in occurrences and edges.
        if (state_of(&start).mark == 2) continue;
        stack.push_back({&start, 0});
        state_of(&start).mark = 1;
        while (!stack.empty()) {
          Frame& top = stack.back();
          const ProductOccurrence* o = top.occurrence;
          // Edges are taken one at a time, and the frame keeps its place in `next`. An occurrence
          // is finished only after all its targets are.
          if (top.next < 2 + o->children.size()) {
            const ProductOccurrence* target = edges(o, top.next++);
            if (!target) continue;
            State& s = state_of(target);
            // A target still on the stack is an ancestor on the current path, so the references
            // form a cycle (an occurrence naming itself too).
            if (s.mark == 1)
              fail("product occurrence " + std::to_string(target->index) + " of file structure " +
                   std::to_string(target->file_structure) +
                   " refers back to itself through its prototype, external data or children");
            // A finished target (mark 2) is not pushed again. Its cached totals are added when
            // this occurrence finishes.
            if (s.mark == 0) {
              s.mark = 1;
              stack.push_back({target, 0});
            }
            continue;
          }
          State& s = state_of(o);
          // Visits are 1 plus the part's items plus every target's visits. Two children of 3
          // visits each and a part of 4 items give 1 + 4 + 3 + 3 = 11. Depth is 1 plus the deepest
          // target.
          std::uint64_t visits = add(1, o->part ? items_of(*o->part) : 0);
          std::uint32_t depth = 0;
          for (std::size_t k = 0; k < 2 + o->children.size(); ++k) {
            if (const ProductOccurrence* target = edges(o, k)) {
              visits = add(visits, state_of(target).visits);
              depth = std::max(depth, state_of(target).depth);
            }
          }
          s.visits = visits;
          s.depth = depth + 1;
          s.mark = 2;
          stack.pop_back();
        }
      }
    }
    // Roots are summed separately, so an occurrence reached from two roots counts twice. Depth is
    // checked only from the roots.
    std::uint64_t total = 0;
    for (const RootOccurrence& root : model_->roots) {
      const State& s = state_of(root.occurrence);
      total = add(total, s.visits);
      if (s.depth > options_.max_walk_depth)
        fail("the assembly tree is " + std::to_string(s.depth) + " levels deep, more than the limit of " +
             std::to_string(options_.max_walk_depth));
    }
    if (total > limit)
      fail("a walk of the assembly tree would visit more than " + std::to_string(limit) +
           " occurrences and items (shared occurrences counted per reference)");
  }

  // A root occurrence as read from the model file, before its identity is resolved.
  struct RootEntry {
    Uuid file_structure;
    std::uint32_t index_plus_one = 0;
    bool active = true;
  };

  std::span<const std::uint8_t> data_;
  const LoadOptions& options_;
  CompressedTessellationDecoder compressed_meshes_;  // its threads serve every file structure
  std::vector<QueuedMesh> queued_meshes_;            // in the order they were queued
  // Bytes that may still be inflated for this load. inflate_section reduces it for every section.
  std::size_t budget_ = 0;
  std::unique_ptr<Model> model_;
  std::vector<FileStructureEntry> entries_;
  std::vector<std::uint32_t> sorted_offsets_;                                       // every section offset
  std::vector<std::pair<std::array<std::uint32_t, 4>, std::uint32_t>> identities_;  // sorted (identity, index)
  std::vector<std::unique_ptr<Schema>> schemas_;
  // One per file structure in file order, filled while its tree section is read.
  std::vector<TreeLinks> links_;
  std::vector<RootEntry> roots_;
  std::uint32_t model_file_start_ = 0;
  const char* structure_before_ = "";
  std::size_t structure_index_ = kWholeFile;
  const char* structure_after_ = "";
  bool offset_in_bits_ = false;
};

}  // namespace

// The catch order matters: ParseError keeps its offset, out of memory gets its own error, and any
// other std::exception is reported with offset 0 under the label current when it was thrown.
LoadResult load_model(std::span<const std::uint8_t> data, const LoadOptions& options) {
  Loader loader(data, options);
  try {
    return LoadResult(loader.load());
  } catch (const ParseError& e) {
    return LoadResult(loader.error(e));
  } catch (const std::bad_alloc&) {
    return LoadResult(LoadError{"out of memory while loading the PRC data", "", 0, true});
  } catch (const std::exception& e) {
    // Anything else thrown while decoding is reported, not propagated.
    return LoadResult(loader.error(ParseError(e.what(), 0)));
  }
}

LoadResult load_model_file(const std::filesystem::path& path, const LoadOptions& options) {
  // Opened at the end, so tellg gives the size. The buffer is not zero-filled, because read()
  // overwrites all of it.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return LoadResult(LoadError{"cannot open " + path.string(), "", 0});
  const std::streamoff size = in.tellg();
  in.seekg(0);
  if (size < 0 || !in) return LoadResult(LoadError{"cannot read " + path.string(), "", 0});
  auto data = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(data.get()), size))
    return LoadResult(LoadError{"cannot read " + path.string(), "", 0});
  return load_model(std::span<const std::uint8_t>(data.get(), static_cast<std::size_t>(size)), options);
}

}  // namespace prc
