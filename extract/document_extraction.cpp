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
  ~TempFileRemover() { RemovePrcTempFile(file); }
};

// Atoms compare equal only when the host gave a real atom for both.
bool SameAtom(ASAtom a, ASAtom b) {
  return a != kASAtomNull && a == b;
}

// Opens the file that CreatePrcTempFile made and empties it, when its path
// still names that very file (not a link, not a file put in its place); -1
// otherwise. Nothing is truncated before the file has been recognised.
int ReopenPrcTempFile(const PrcTempFile& file) {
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
int OpenPrcTempFile(PrcTempFile& file) {
  if (file.path.IsEmpty() && !CreatePrcTempFile(file)) return -1;
  return ReopenPrcTempFile(file);
}

// Writes the `count` bytes already read into `buffer` from the host stream, and
// then the rest of the stream through the same buffer, to `fd` (through a
// buffered file stream); closes the host stream and then the file. Returns 1,
// or 0 with LastError set.
int CopyStreamToFile(ASStm data, char* buffer, ASInt32 count, int fd) {
  bool readFailed = false;
  bool writeFailed = false;
  std::FILE* out = fdopen(fd, "wb");
  if (out == nullptr) {
    close(fd);
    writeFailed = true;
  } else {
    setvbuf(out, nullptr, _IOFBF, kFileBufferSize);
  }
  while (out != nullptr) {
    if (count < 0 || count > kCopyBufferSize) {
      readFailed = true;
      break;
    }
    const auto size = static_cast<std::size_t>(count);
    if (std::fwrite(buffer, 1, size, out) != size) {
      writeFailed = true;
      break;
    }
    if (count < kCopyBufferSize) break;
    count = HostReadStream(buffer, 1, kCopyBufferSize, data);
  }
  // the file holds the whole stream by the time the host stream is closed
  if (out != nullptr && std::fflush(out) != 0) writeFailed = true;
  HostCloseStream(data);
  if (out != nullptr && std::fclose(out) != 0) writeFailed = true;
  if (readFailed) {
    LastError = "Unable to read PRC stream";
    return 0;
  }
  if (writeFailed) {
    LastError = "Unable to write PRC file";
    return 0;
  }
  return 1;
}

// Whether the dictionary holds `key` with a value of the given Cos type; `value` receives it.
bool GetEntry(CosObj dict, const char* key, ASInt32 type, CosObj& value) {
  value = HostCosDictGet(dict, HostAtomFromText(key));
  return HostCosType(value) == type;
}

// Whether the object is a name whose atom is that of `text`.
bool IsName(CosObj obj, const char* text) {
  if (HostCosType(obj) != kCosName) return false;
  const ASAtom name = HostCosNameAtom(obj);
  return SameAtom(name, HostAtomFromText(text));
}

// Whether the 3D annotation's "3DD" entry is a stream with "Subtype" /PRC;
// `stream` receives that stream.
bool FindPrcStream(PDAnnot annot, CosObj& stream) {
  const CosObj dict = HostAnnotCosObj(annot);
  stream = HostCosDictGet(dict, HostAtomFromText("3DD"));
  if (HostCosType(stream) != kCosStream) return false;
  const CosObj streamSubtype = HostCosDictGet(stream, HostAtomFromText("Subtype"));
  return IsName(streamSubtype, "PRC");
}

// Copies one PRC stream to the temporary file and converts it. 0 after a failure.
int ConvertPrcStream(CosObj stream, PrcTempFile& file, MeshList& meshes) {
  if (!WritePrcStreamToFile(stream, file)) return 0;
  return ConvertModelFile(file.path, meshes);
}

// The embedded file stream of a RichMedia instance's asset: the asset's
// "EF" dictionary holds the file under "F", or "UF".
bool FindAssetStream(CosObj instance, CosObj& stream) {
  CosObj asset, files;
  if (!GetEntry(instance, "Asset", kCosDict, asset) || !GetEntry(asset, "EF", kCosDict, files)) return false;
  return GetEntry(files, "F", kCosStream, stream) || GetEntry(files, "UF", kCosStream, stream);
}

// Converts, in order, every PRC asset of the instances of the RichMedia
// annotation's 3D configurations. Entries that are missing or of the wrong
// type, and assets that are not PRC, are skipped. 0 after a failure, which
// ends the annotation.
int ExtractRichMediaModels(PDAnnot annot, PrcTempFile& file, MeshList& meshes) {
  CosObj content, configurations;
  if (!GetEntry(HostAnnotCosObj(annot), "RichMediaContent", kCosDict, content) ||
      !GetEntry(content, "Configurations", kCosArray, configurations))
    return 1;
  const ASInt32 configurationCount = HostCosArrayLength(configurations);
  for (ASInt32 c = 0; c < configurationCount; ++c) {
    const CosObj configuration = HostCosArrayGet(configurations, c);
    if (HostCosType(configuration) != kCosDict) continue;
    const CosObj subtype = HostCosDictGet(configuration, HostAtomFromText("Subtype"));
    CosObj instances;
    if (!IsName(subtype, "3D") || !GetEntry(configuration, "Instances", kCosArray, instances)) continue;
    const ASInt32 instanceCount = HostCosArrayLength(instances);
    for (ASInt32 i = 0; i < instanceCount; ++i) {
      const CosObj instance = HostCosArrayGet(instances, i);
      CosObj stream;
      if (HostCosType(instance) != kCosDict || !FindAssetStream(instance, stream)) continue;
      bool isPrc = false;
      if (!WritePrcAssetToFile(stream, file, isPrc)) return 0;
      if (isPrc && !ConvertModelFile(file.path, meshes)) return 0;
    }
  }
  return 1;
}

// Converts the PRC data of one page's annotations in order: the "3DD" stream of
// valid 3D annotations and the PRC assets of valid RichMedia annotations. The
// first failure ends the page. Returns 0 after a failure.
int ExtractPageModels(PDPage page, PrcTempFile& file, MeshList& meshes) {
  for (ASInt32 index = 0; index < HostAnnotCount(page); ++index) {
    const PDAnnot annot = HostAnnotByIndex(page, index);
    if (!HostAnnotIsValid(annot)) continue;
    const ASAtom subtype = HostAnnotSubtype(annot);
    if (SameAtom(subtype, HostAtomFromText("3D"))) {
      CosObj stream;
      if (!FindPrcStream(annot, stream)) continue;
      if (!ConvertPrcStream(stream, file, meshes)) return 0;
    } else if (SameAtom(subtype, HostAtomFromText("RichMedia"))) {
      if (!ExtractRichMediaModels(annot, file, meshes)) return 0;
    }
  }
  return 1;
}

}  // namespace

CString TemporaryFolder() {
  for (const char* name : {"temp", "TEMP", "TMP", "TMPDIR"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return P_tmpdir;
}

void RemovePrcTempFile(PrcTempFile& file) {
  if (file.path.IsEmpty()) return;
  close(file.descriptor);
  vx::RemoveTemporaryFile(file.path, file.cleanupSlot);
  file = PrcTempFile();
}

int CreatePrcTempFile(PrcTempFile& file) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const CString folder = TemporaryFolder();
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return 0;
    char name[] = "NVXTemp-XXXXXX.prc";
    for (int i = 0; i < 6; ++i) name[8 + i] = kLetters[random[i] % (sizeof kLetters - 1)];
    const std::string path = vx::JoinPath(folder.str(), name);
    int slot = -1;
    int fd = vx::CreateTemporaryFile(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600, slot);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return 0;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
      close(fd);
      vx::RemoveTemporaryFile(path.c_str(), slot);
      return 0;
    }
    file.path = path;
    file.descriptor = fd;
    file.device = info.st_dev;
    file.inode = info.st_ino;
    file.cleanupSlot = slot;
    return 1;
  }
  return 0;
}

int WritePrcStreamToFile(CosObj stream, PrcTempFile& file) {
  const int fd = OpenPrcTempFile(file);
  if (fd < 0) {
    LastError = "Unable to create PRC file";
    return 0;
  }
  ASStm data = HostCosStreamOpen(stream, kCosStreamOpenDecoded);
  if (data == nullptr) {
    close(fd);
    LastError = "Unable to read PRC stream";
    return 0;
  }
  char buffer[kCopyBufferSize];
  const ASInt32 count = HostReadStream(buffer, 1, kCopyBufferSize, data);
  return CopyStreamToFile(data, buffer, count, fd);
}

int WritePrcAssetToFile(CosObj stream, PrcTempFile& file, bool& isPrc) {
  isPrc = false;
  ASStm data = HostCosStreamOpen(stream, kCosStreamOpenDecoded);
  if (data == nullptr) {
    // Data that cannot be had may have been PRC: dropping it unsaid would
    // lose 3D content.
    LastError = "Unable to read PRC stream";
    return 0;
  }
  char buffer[kCopyBufferSize];
  const ASInt32 count = HostReadStream(buffer, 1, kCopyBufferSize, data);
  if (count < kPrcSignatureSize || count > kCopyBufferSize || std::memcmp(buffer, "PRC", kPrcSignatureSize) != 0) {
    HostCloseStream(data);
    return 1;
  }
  isPrc = true;
  const int fd = OpenPrcTempFile(file);
  if (fd < 0) {
    HostCloseStream(data);
    LastError = "Unable to create PRC file";
    return 0;
  }
  return CopyStreamToFile(data, buffer, count, fd);
}

int ExtractDocumentModels(const AVDoc& view, MeshList& meshes) {
  meshes.Destroy();
  const PDDoc doc = view != nullptr ? HostDocOfView(view) : nullptr;
  if (doc == nullptr) {
    LastError = "There is no document to export";
    return 0;
  }
  PrcTempFile file;
  TempFileRemover remover{file};
  int result = 1;
  for (ASInt32 index = 0; index < HostPageCount(doc); ++index) {
    const PDPage page = HostAcquirePage(doc, index);
    if (page == nullptr) continue;
    if (!ExtractPageModels(page, file, meshes)) result = 0;
    HostReleasePage(page);
  }
  return result;
}
