#include "extract/document_extraction.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extract/model_traversal.h"
#include "host/host_interface.h"
#include "vx_cleanup.h"
#include "vx_crt.h"

namespace {

constexpr ASInt32 kCopyBufferSize = 1024;
// The temporary file is written through a stream buffer of this size, so
// that the copy takes a few system calls instead of one per kilobyte.
constexpr std::size_t kFileBufferSize = 64 * 1024;
constexpr int kCreateAttempts = 100;
constexpr ASInt32 kPrcSignatureSize = 3;  // a PRC file starts with "PRC"

// Deletes the extraction's temporary file when the extraction ends, on every
// way out (also when a host call unwinds through it).
struct TempFileRemover {
  PrcTempFile& file;
  ~TempFileRemover() { remove_prc_temp_file(file); }
};

// Atoms compare equal only when the host gave a real atom for both.
bool same_atom(ASAtom a, ASAtom b) {
  return a != kASAtomNull && a == b;
}

// Opens the file that create_prc_temp_file made and empties it, when its path
// still names that very file (not a link, not a file put in its place); -1
// otherwise. Nothing is truncated before the file has been recognised.
int reopen_prc_temp_file(const PrcTempFile& file) {
  int fd = open(file.path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || info.st_dev != file.device || info.st_ino != file.inode || ftruncate(fd, 0) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The temporary file, created at the first stream of the extraction, open for
// writing and empty; -1 when it cannot be had.
int open_prc_temp_file(PrcTempFile& file) {
  if (file.path.IsEmpty() && !create_prc_temp_file(file)) return -1;
  return reopen_prc_temp_file(file);
}

// Writes the `count` bytes already read into `buffer` from the host stream, and
// then the rest of the stream through the same buffer, to `fd` (through a
// buffered file stream); closes the host stream and then the file. Returns 1,
// or 0 with LastError set.
int copy_stream_to_file(ASStm data, char* buffer, ASInt32 count, int fd) {
  bool read_failed = false;
  bool write_failed = false;
  std::FILE* out = fdopen(fd, "wb");
  if (out == nullptr) {
    close(fd);
    write_failed = true;
  } else {
    setvbuf(out, nullptr, _IOFBF, kFileBufferSize);
  }
  while (out != nullptr) {
    if (count < 0 || count > kCopyBufferSize) {
      read_failed = true;
      break;
    }
    const auto size = static_cast<std::size_t>(count);
    if (std::fwrite(buffer, 1, size, out) != size) {
      write_failed = true;
      break;
    }
    if (count < kCopyBufferSize) break;
    count = host_read_stream(buffer, 1, kCopyBufferSize, data);
  }
  // the file holds the whole stream by the time the host stream is closed
  if (out != nullptr && std::fflush(out) != 0) write_failed = true;
  host_close_stream(data);
  if (out != nullptr && std::fclose(out) != 0) write_failed = true;
  if (read_failed) {
    LastError = "Unable to read PRC stream";
    return 0;
  }
  if (write_failed) {
    LastError = "Unable to write PRC file";
    return 0;
  }
  return 1;
}

// Whether the dictionary holds `key` with a value of the given Cos type; `value` receives it.
bool get_entry(CosObj dict, const char* key, ASInt32 type, CosObj& value) {
  value = host_cos_dict_get(dict, host_atom_from_text(key));
  return host_cos_type(value) == type;
}

// Whether the object is a name whose atom is that of `text`.
bool is_name(CosObj obj, const char* text) {
  if (host_cos_type(obj) != kCosName) return false;
  const ASAtom name = host_cos_name_atom(obj);
  return same_atom(name, host_atom_from_text(text));
}

// Whether the 3D annotation's "3DD" entry is a stream with "Subtype" /PRC;
// `stream` receives that stream.
bool find_prc_stream(PDAnnot annot, CosObj& stream) {
  const CosObj dict = host_annot_cos_obj(annot);
  stream = host_cos_dict_get(dict, host_atom_from_text("3DD"));
  if (host_cos_type(stream) != kCosStream) return false;
  const CosObj stream_subtype = host_cos_dict_get(stream, host_atom_from_text("Subtype"));
  return is_name(stream_subtype, "PRC");
}

// Copies one PRC stream to the temporary file and converts it. 0 after a failure.
int convert_prc_stream(CosObj stream, PrcTempFile& file, MeshList& meshes) {
  if (!WritePrcStreamToFile(stream, file)) return 0;
  return ConvertModelFile(file.path, meshes);
}

// The embedded file stream of a RichMedia instance's asset: the asset's
// "EF" dictionary holds the file under "F", or "UF".
bool find_asset_stream(CosObj instance, CosObj& stream) {
  CosObj asset, files;
  if (!get_entry(instance, "Asset", kCosDict, asset) || !get_entry(asset, "EF", kCosDict, files)) return false;
  return get_entry(files, "F", kCosStream, stream) || get_entry(files, "UF", kCosStream, stream);
}

// Converts, in order, every PRC asset of the instances of the RichMedia
// annotation's 3D configurations. Entries that are missing or of the wrong
// type, and assets that are not PRC, are skipped. 0 after a failure, which
// ends the annotation.
int extract_rich_media_models(PDAnnot annot, PrcTempFile& file, MeshList& meshes) {
  CosObj content, configurations;
  if (!get_entry(host_annot_cos_obj(annot), "RichMediaContent", kCosDict, content) ||
      !get_entry(content, "Configurations", kCosArray, configurations))
    return 1;
  const ASInt32 configuration_count = host_cos_array_length(configurations);
  for (ASInt32 c = 0; c < configuration_count; ++c) {
    const CosObj configuration = host_cos_array_get(configurations, c);
    if (host_cos_type(configuration) != kCosDict) continue;
    const CosObj subtype = host_cos_dict_get(configuration, host_atom_from_text("Subtype"));
    CosObj instances;
    if (!is_name(subtype, "3D") || !get_entry(configuration, "Instances", kCosArray, instances)) continue;
    const ASInt32 instance_count = host_cos_array_length(instances);
    for (ASInt32 i = 0; i < instance_count; ++i) {
      const CosObj instance = host_cos_array_get(instances, i);
      CosObj stream;
      if (host_cos_type(instance) != kCosDict || !find_asset_stream(instance, stream)) continue;
      bool is_prc = false;
      if (!write_prc_asset_to_file(stream, file, is_prc)) return 0;
      if (is_prc && !ConvertModelFile(file.path, meshes)) return 0;
    }
  }
  return 1;
}

// Converts the PRC data of one page's annotations in order: the "3DD" stream of
// valid 3D annotations and the PRC assets of valid RichMedia annotations. The
// first failure ends the page. Returns 0 after a failure.
int extract_page_models(PDPage page, PrcTempFile& file, MeshList& meshes) {
  for (ASInt32 index = 0; index < host_annot_count(page); ++index) {
    const PDAnnot annot = host_annot_by_index(page, index);
    if (!host_annot_is_valid(annot)) continue;
    const ASAtom subtype = host_annot_subtype(annot);
    if (same_atom(subtype, host_atom_from_text("3D"))) {
      CosObj stream;
      if (!find_prc_stream(annot, stream)) continue;
      if (!convert_prc_stream(stream, file, meshes)) return 0;
    } else if (same_atom(subtype, host_atom_from_text("RichMedia"))) {
      if (!extract_rich_media_models(annot, file, meshes)) return 0;
    }
  }
  return 1;
}

}  // namespace

CString temporary_folder() {
  for (const char* name : {"temp", "TEMP", "TMP", "TMPDIR"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return P_tmpdir;
}

void remove_prc_temp_file(PrcTempFile& file) {
  if (file.path.IsEmpty()) return;
  close(file.descriptor);
  vx::remove_temporary_file(file.path, file.cleanup_slot);
  file = PrcTempFile();
}

int create_prc_temp_file(PrcTempFile& file) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const CString folder = temporary_folder();
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return 0;
    char name[] = "NVXTemp-XXXXXX.prc";
    for (int i = 0; i < 6; ++i) name[8 + i] = kLetters[random[i] % (sizeof kLetters - 1)];
    const std::string path = vx::join_path(folder.str(), name);
    int slot = -1;
    int fd = vx::create_temporary_file(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600, slot);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return 0;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
      close(fd);
      vx::remove_temporary_file(path.c_str(), slot);
      return 0;
    }
    file.path = path;
    file.descriptor = fd;
    file.device = info.st_dev;
    file.inode = info.st_ino;
    file.cleanup_slot = slot;
    return 1;
  }
  return 0;
}

int WritePrcStreamToFile(CosObj stream, PrcTempFile& file) {
  const int fd = open_prc_temp_file(file);
  if (fd < 0) {
    LastError = "Unable to create PRC file";
    return 0;
  }
  ASStm data = host_cos_stream_open(stream, kCosStreamOpenDecoded);
  if (data == nullptr) {
    close(fd);
    LastError = "Unable to read PRC stream";
    return 0;
  }
  char buffer[kCopyBufferSize];
  const ASInt32 count = host_read_stream(buffer, 1, kCopyBufferSize, data);
  return copy_stream_to_file(data, buffer, count, fd);
}

int write_prc_asset_to_file(CosObj stream, PrcTempFile& file, bool& is_prc) {
  is_prc = false;
  ASStm data = host_cos_stream_open(stream, kCosStreamOpenDecoded);
  if (data == nullptr) {
    // Data that cannot be had may have been PRC: dropping it unsaid would
    // lose 3D content.
    LastError = "Unable to read PRC stream";
    return 0;
  }
  char buffer[kCopyBufferSize];
  const ASInt32 count = host_read_stream(buffer, 1, kCopyBufferSize, data);
  if (count < kPrcSignatureSize || count > kCopyBufferSize || std::memcmp(buffer, "PRC", kPrcSignatureSize) != 0) {
    host_close_stream(data);
    return 1;
  }
  is_prc = true;
  const int fd = open_prc_temp_file(file);
  if (fd < 0) {
    host_close_stream(data);
    LastError = "Unable to create PRC file";
    return 0;
  }
  return copy_stream_to_file(data, buffer, count, fd);
}

int ExtractDocumentModels(const AVDoc& view, MeshList& meshes) {
  meshes.Destroy();
  const PDDoc doc = view != nullptr ? host_doc_of_view(view) : nullptr;
  if (doc == nullptr) {
    LastError = "There is no document to export";
    return 0;
  }
  PrcTempFile file;
  TempFileRemover remover{file};
  int result = 1;
  for (ASInt32 index = 0; index < host_page_count(doc); ++index) {
    const PDPage page = host_acquire_page(doc, index);
    if (page == nullptr) continue;
    if (!extract_page_models(page, file, meshes)) result = 0;
    host_release_page(page);
  }
  return result;
}
