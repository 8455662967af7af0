// Writes a drawing to a new file in the target's folder and renames it over
// the target only once it is complete and on disk. Where the file system
// allows, the new file has no name until then (O_TMPFILE), so a process that
// is stopped or dies while writing leaves nothing behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include "drawing.h"
#include "dwg/writer.h"
#include "helper_thread.h"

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

std::string quoted(const std::string& s) {
  return "\"" + s + "\"";
}

// The file a path names at the end of its symbolic links (the path itself
// when it is no link, also when it does not exist yet), so that replacing it
// writes through the links instead of replacing them.
Status resolve_links(const std::string& path, std::string& resolved) {
  resolved = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(resolved.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
    char target[PATH_MAX];
    const ssize_t n = ::readlink(resolved.c_str(), target, sizeof target - 1);
    if (n < 0) return Status::failure("Cannot follow the link " + quoted(resolved) + ": " + std::strerror(errno) + ".");
    target[n] = '\0';
    resolved = target[0] == '/' ? std::string(target) : folder_of(resolved) + "/" + target;
  }
  return Status::failure("Cannot write " + quoted(path) + ": too many levels of symbolic links.");
}

// Holds SIGINT, SIGTERM and SIGHUP back for a scope, so that a stop cannot
// fall between naming the new file and renaming it over the target.
class StopSignalsHeld {
 public:
  StopSignalsHeld() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
    ::pthread_sigmask(SIG_BLOCK, &stops, &previous_);
  }
  ~StopSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// A name for a new file beside the target that nobody else has yet.
std::string temporary_name(const std::string& target, std::random_device& random) {
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
  return folder_of(target) + "/." + name_of(target) + suffix;
}

// Bytes go to the file through buffers of 512 KiB. Where there is a second
// processor, a thread of its own hands full buffers to the system while the
// next ones fill, so that copying into the system's cache and starting the
// disk writes overlap with encoding.
class TempFileSink final : public ByteSink {
 public:
  explicit TempFileSink(std::string target) : target_(std::move(target)) {}
  ~TempFileSink() override { discard(); }

  // Creates the new file in the target's folder: unnamed where the file
  // system allows, else with a name nobody else has.
  Status open() {
    buffer_.reserve(kBufferSize);
    if (Status s = create(); !s.ok()) return s;
    start_writer();
    return {};
  }

  void write(std::span<const std::uint8_t> bytes) override {
    position_ += bytes.size();
    while (!bytes.empty() && error_.empty()) {
      const std::size_t n = std::min(bytes.size(), kBufferSize - buffer_.size());
      buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
      bytes = bytes.subspan(n);
      if (buffer_.size() == kBufferSize) submit();
    }
  }

  void patch(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    flush();
    if (!error_.empty()) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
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

  // Makes the new file durable, puts it in the target's place and makes that
  // change durable too.
  Status commit() {
    flush();
    stop_writer();
    if (error_.empty() && ::fsync(fd_) != 0) fail();
    if (!error_.empty()) return Status::failure(error_);
    StopSignalsHeld held;
    if (temp_.empty()) {
      if (Status s = name_unnamed_file(); !s.ok()) return s;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
      error_ = "Cannot write " + quoted(target_) + ": " + std::strerror(errno) + ".";
      discard();
      return Status::failure(error_);
    }
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
      const Status failed = Status::failure("The drawing was written but cannot replace " + quoted(target_) + ": " +
                                            std::strerror(errno) + ".");
      discard();
      return failed;
    }
    temp_.clear();
    sync_folder();
    return {};
  }

  // Removes the unfinished file.
  void discard() {
    stop_writer();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
  }

 private:
  static constexpr std::size_t kBufferSize = 512 * 1024;
  // Full buffers waiting for the writing thread; beyond this many the
  // encoding waits, which bounds the memory they take.
  static constexpr std::size_t kMostWaiting = 1;

  // Creates the new file in the target's folder: unnamed where the file
  // system allows, else with a name nobody else has.
  Status create() {
    const std::string folder = folder_of(target_);
    // A file that is replaced keeps its permissions.
    struct stat existing {};
    const bool replacing = ::stat(target_.c_str(), &existing) == 0;
    const mode_t mode = replacing ? existing.st_mode & 07777 : 0666;
    if (::access("/proc/self/fd", X_OK) == 0) {
      fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
      if (fd_ >= 0) return keep_mode(replacing, mode);
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return cannot_create(folder);
    }
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string candidate = temporary_name(target_, random);
      fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0) {
        temp_ = candidate;
        return keep_mode(replacing, mode);
      }
      if (errno != EEXIST) return cannot_create(folder);
    }
    return Status::failure("Cannot create a new file in the folder " + quoted(folder) +
                           ": too many files with the same temporary name.");
  }

  Status cannot_create(const std::string& folder) const {
    return Status::failure("Cannot create a new file in the folder " + quoted(folder) + " to write " +
                           quoted(name_of(target_)) + ": " + std::strerror(errno) + ".");
  }

  Status keep_mode(bool replacing, mode_t mode) {
    if (replacing && ::fchmod(fd_, mode) != 0)
      return Status::failure("Cannot give the new " + quoted(target_) +
                             " the permissions of the file it replaces: " + std::strerror(errno) + ".");
    return {};
  }

  // Gives the unnamed file a name beside the target, to rename it from.
  Status name_unnamed_file() {
    const std::string proc_path = "/proc/self/fd/" + std::to_string(fd_);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string candidate = temporary_name(target_, random);
      if (::linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temp_ = candidate;
        return {};
      }
      if (errno != EEXIST)
        return Status::failure("The drawing was written but cannot be put in the folder " + quoted(folder_of(target_)) +
                               ": " + std::strerror(errno) + ".");
    }
    return Status::failure("Cannot name the new file in the folder " + quoted(folder_of(target_)) +
                           ": too many files with the same temporary name.");
  }

  // Makes the rename durable, so that a power cut after a reported export
  // cannot undo it. File systems that cannot sync a folder need not.
  void sync_folder() const {
    const int folder = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    ::fsync(folder);
    ::close(folder);
  }

  void fail() {
    if (error_.empty()) error_ = "Cannot write " + quoted(target_) + ": " + std::strerror(errno) + ".";
  }
  // Without a writing thread the buffers are written as they fill.
  void start_writer() {
    writer_ = start_helper_thread([this] { writing_thread(); });
  }

  void stop_writer() {
    if (!writer_.joinable()) return;
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_.notify_one();
    writer_.join();
    take_writer_error();
  }

  void writing_thread() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return stopping_ || !full_.empty(); });
      if (full_.empty()) return;
      std::vector<std::uint8_t> buffer = std::move(full_.front());
      full_.pop_front();
      writing_ = true;
      lock.unlock();
      std::string failure;
      write_all(buffer.data(), buffer.size(), failure);
      buffer.clear();
      lock.lock();
      writing_ = false;
      if (!failure.empty() && writer_error_.empty()) writer_error_ = std::move(failure);
      spare_.push_back(std::move(buffer));
      done_.notify_one();
    }
  }

  // Hands the filled buffer on and takes an empty one.
  void submit() {
    if (buffer_.empty()) return;
    if (!writer_.joinable()) {
      std::string failure;
      write_all(buffer_.data(), buffer_.size(), failure);
      if (!failure.empty() && error_.empty()) error_ = std::move(failure);
      buffer_.clear();
      return;
    }
    std::vector<std::uint8_t> next;
    {
      std::unique_lock lock(mutex_);
      done_.wait(lock, [this] { return full_.size() < kMostWaiting; });
      full_.push_back(std::move(buffer_));
      if (!spare_.empty()) {
        next = std::move(spare_.back());
        spare_.pop_back();
      }
      if (error_.empty() && !writer_error_.empty()) error_ = writer_error_;
    }
    work_.notify_one();
    buffer_ = std::move(next);
    buffer_.reserve(kBufferSize);
  }

  // Writes what is buffered and waits until it is with the system.
  void flush() {
    if (error_.empty()) submit();
    buffer_.clear();
    if (!writer_.joinable()) return;
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return full_.empty() && !writing_; });
    lock.unlock();
    take_writer_error();
  }

  void take_writer_error() {
    const std::lock_guard lock(mutex_);
    if (error_.empty() && !writer_error_.empty()) error_ = writer_error_;
  }

  // Appends to the file and starts putting the bytes on disk while the
  // drawing goes on, so that the final sync waits for the last ones only.
  // Called by one thread at a time.
  void write_all(const std::uint8_t* p, std::size_t n, std::string& failure) {
    const auto start = static_cast<off_t>(appended_);
    appended_ += n;
#ifdef SYNC_FILE_RANGE_WRITE
    const std::size_t total = n;
#endif
    while (n > 0) {
      const ssize_t k = ::write(fd_, p, n);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) {
        if (k == 0) errno = EIO;
        failure = "Cannot write " + quoted(target_) + ": " + std::strerror(errno) + ".";
        return;
      }
      p += k;
      n -= static_cast<std::size_t>(k);
    }
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(fd_, start, static_cast<off_t>(total), SYNC_FILE_RANGE_WRITE);
#else
    (void)start;
#endif
  }

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  std::uint64_t position_ = 0;
  std::uint64_t appended_ = 0;        // bytes appended to the file so far, by the one thread that writes
  std::vector<std::uint8_t> buffer_;  // the buffer being filled
  std::string error_;

  std::thread writer_;
  std::mutex mutex_;  // guards what follows while the writing thread runs
  std::condition_variable work_, done_;
  std::deque<std::vector<std::uint8_t>> full_;  // buffers waiting to be written, in order
  std::vector<std::vector<std::uint8_t>> spare_;
  bool writing_ = false;
  bool stopping_ = false;
  std::string writer_error_;
};

}  // namespace

Status write_drawing_file(std::span<const MeshView> meshes, const WriteOptions& options, const std::string& path) {
  if (path.empty()) return Status::failure("No file name was given for the drawing.");
  if (Status s = validate(meshes, options); !s.ok()) return s;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return Status::failure("Cannot write the drawing to " + quoted(path) + ": it is a folder.");
  std::string target;
  if (Status s = resolve_links(path, target); !s.ok()) return s;
  TempFileSink sink(target);
  if (Status s = sink.open(); !s.ok()) return s;
  Status s = detail::encode_validated(meshes, options, sink);
  if (!s.ok()) return s;  // the sink's destructor removes the unfinished file
  return sink.commit();
}

Status write_drawing_file(std::span<const Mesh> meshes, const WriteOptions& options, const std::string& path) {
  return write_drawing_file(detail::views_of(meshes), options, path);
}

}  // namespace dwg
