// Writes a drawing to a new file beside the target and renames it over the
// target only once it is complete and on disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "drawing.h"
#include "dwg/writer.h"

namespace dwg {
namespace {

std::string folder_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

class TempFileSink final : public ByteSink {
 public:
  explicit TempFileSink(std::string target) : target_(std::move(target)) {}
  ~TempFileSink() override { discard(); }

  // Creates the new file, with a name nobody else has, beside the target.
  Status open() {
    const std::string folder = folder_of(target_);
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
      char suffix[32];
      std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(rd()));
      const std::string candidate = folder + "/." + name_of(target_) + suffix;
      fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0) {
        temp_ = candidate;
        return {};
      }
      if (errno != EEXIST)
        return Status::failure("Cannot create a new file in the folder " + quoted(folder) +
                               " to write " + quoted(name_of(target_)) + ": " +
                               std::strerror(errno) + ".");
    }
    return Status::failure("Cannot create a new file in the folder " + quoted(folder) +
                           ": too many files with the same temporary name.");
  }

  void write(std::span<const std::uint8_t> bytes) override {
    position_ += bytes.size();
    if (!error_.empty()) return;
    if (buffer_.size() + bytes.size() > kBufferSize) flush();
    if (bytes.size() >= kBufferSize) {
      write_all(bytes.data(), bytes.size());
      return;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  }

  void patch(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    flush();
    if (!error_.empty()) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fail();
        return;
      }
      done += static_cast<std::size_t>(n);
    }
  }

  std::uint64_t position() const override { return position_; }
  std::string error() const override { return error_; }

  // Makes the new file durable and puts it in the target's place.
  Status commit() {
    flush();
    if (error_.empty() && ::fsync(fd_) != 0) fail();
    if (!error_.empty()) return Status::failure(error_);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
      error_ = "Cannot write " + quoted(target_) + ": " + std::strerror(errno) + ".";
      return Status::failure(error_);
    }
    if (std::rename(temp_.c_str(), target_.c_str()) != 0)
      return Status::failure("The drawing was written but cannot replace " + quoted(target_) +
                             ": " + std::strerror(errno) + ".");
    temp_.clear();
    return {};
  }

  // Removes the unfinished file.
  void discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
  }

 private:
  static constexpr std::size_t kBufferSize = 1 << 20;

  void fail() {
    if (error_.empty())
      error_ = "Cannot write " + quoted(target_) + ": " + std::strerror(errno) + ".";
  }
  void write_all(const std::uint8_t* p, std::size_t n) {
    while (n > 0 && error_.empty()) {
      const ssize_t k = ::write(fd_, p, n);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) {
        if (k == 0) errno = EIO;
        fail();
        return;
      }
      p += k;
      n -= static_cast<std::size_t>(k);
    }
  }
  void flush() {
    if (!buffer_.empty() && error_.empty()) write_all(buffer_.data(), buffer_.size());
    buffer_.clear();
  }

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  std::uint64_t position_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::string error_;
};

}  // namespace

Status write_drawing_file(std::span<const Mesh> meshes, const WriteOptions& options,
                          const std::string& path) {
  if (path.empty()) return Status::failure("No file name was given for the drawing.");
  if (Status s = validate(meshes, options); !s.ok()) return s;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return Status::failure("Cannot write the drawing to " + quoted(path) + ": it is a folder.");
  TempFileSink sink(path);
  if (Status s = sink.open(); !s.ok()) return s;
  Status s = detail::encode_validated(meshes, options, sink);
  if (!s.ok()) return s;  // the sink's destructor removes the unfinished file
  return sink.commit();
}

}  // namespace dwg
