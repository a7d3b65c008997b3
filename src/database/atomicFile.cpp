#include "database/atomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "base/fileDescriptor.h"
#include "base/writer.h"
#include "signals/cancel.h"
#include "signals/stopSignals.h"
#include "signals/waits.h"
#include "terminal/terminalDescriptor.h"

namespace {

// As many links as the kernel follows before it gives up with ELOOP.
constexpr int MAX_LINKS = 40;
constexpr std::size_t WRITE_BUFFER = std::size_t{1} << 20;
// Tries at a free temporary name before the save gives up with EEXIST.
constexpr int NAME_ATTEMPTS = 100;

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether a link, in 'folder', may be followed: the
// kernel's protection of shared folders (fs.protected_symlinks), applied here
// whatever the machine's setting, since the save follows links itself. In a
// sticky folder that all may write to (as /tmp), anyone may plant a link
// under a name another user's program is about to open; such a link is
// followed only when it is the user's own or the folder's owner's.
bool mayFollow(const struct stat& link, const struct stat& folder) {
  constexpr mode_t shared = S_ISVTX | S_IWOTH;
  return (folder.st_mode & shared) != shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// A name for a temporary file beside the target: short, so that it fits in a
// folder entry whatever the target is called, and hidden from listings.
std::string temporaryName() {
  static constexpr std::string_view letters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::uint64_t calls = 0;
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    // Names are tried until one is free, so they need only differ often.
    bits = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (static_cast<std::uint64_t>(::getpid()) << 32U);
  }
  bits += ++calls * 0x9e3779b97f4a7c15U;
  std::string name = ".quimbrel-";
  for (int i = 0; i < 6; ++i) {
    name += letters[bits % letters.size()];
    bits /= letters.size();
  }
  return name;
}

// How long a save waits for another program's lock on the folder before it
// says so.
constexpr auto QUIET_LOCK_WAIT = std::chrono::seconds(1);
// Between tries at a lock held by another program: short at first, for
// another save that is nearly done, then long enough to cost nothing.
constexpr int FIRST_LOCK_PAUSE_MS = 1;
constexpr int LONGEST_LOCK_PAUSE_MS = 50;

// Writes 'line' on standard error if it takes it at once; drops it else: a
// terminal held with Ctrl-S, or a pipe that nobody reads, must not hold the
// save.
void noteWithoutWaiting(const std::string& line) {
  const FileDescriptor terminal = openTerminalWithoutWaiting(STDERR_FILENO, O_WRONLY);
  const int fd = terminal.valid() ? terminal.get() : STDERR_FILENO;
  pollfd ready{fd, POLLOUT, 0};
  // A line this short goes into a pipe whole once poll() has let it.
  if (::poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT) != 0 && line.size() <= PIPE_BUF) {
    // Only a notice: should standard error refuse it, the save goes on.
    static_cast<void>(::write(fd, line.data(), line.size()));
  }
}

// Takes the exclusive lock on 'folder', trying again now and then while
// another program holds it, and letting the stop signals in meanwhile: the
// user may want to give up the save. After a while a line on standard error
// says why nothing happens; it is written only when standard error takes it
// at once, since the save never waits for it. Ctrl-C or Ctrl-\ gives up,
// with EINTR, or, at a terminal, a cancel (Ctrl-C), with ECANCELED; SIGHUP
// and SIGTERM asked for this very save, which goes on waiting. Returns false,
// with errno set, when the lock is not taken.
bool lockFolder(int folder, const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  bool told = false;
  for (int pause = FIRST_LOCK_PAUSE_MS;; pause = std::min(2 * pause, LONGEST_LOCK_PAUSE_MS)) {
    if (::flock(folder, LOCK_EX | LOCK_NB) == 0) {
      return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return false;
    }
    if (!told && std::chrono::steady_clock::now() - start >= QUIET_LOCK_WAIT) {
      told = true;
      // Once SIGTERM or a hang-up has asked for this save, Ctrl-C no longer
      // counts, and is not offered.
      const char* offer = stopSignal() != 0    ? "\n"
                          : interruptCancels() ? "; Ctrl-C gives the save up, and keeps the activities\n"
                                               : "; Ctrl-C stops without saving\n";
      noteWithoutWaiting("quimbrel: the save of " + path + " waits for another program's lock on its folder" +
                         offer);
    }
    sleepWithSignalsUnblocked(pause);
    if (interrupted()) {
      errno = EINTR;
      return false;
    }
    if (stopSignal() == 0 && cancelPending()) {
      errno = ECANCELED;
      return false;
    }
  }
}

// Whether 'name' is one that temporaryName() makes.
bool isTemporaryName(std::string_view name) {
  constexpr std::string_view prefix = ".quimbrel-";
  constexpr std::size_t randomLetters = 6;
  if (name.size() != prefix.size() + randomLetters || name.substr(0, prefix.size()) != prefix) {
    return false;
  }
  return std::all_of(name.begin() + prefix.size(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

// Removes from the locked 'folder' the temporary names that a save of this
// user's left behind: a crash between naming the new file and the folder's
// sync can leave one, holding a copy of the database. Saves in the folder
// take turns under its lock, so none of them is in use. Names of other
// owners, and what is not a regular file, are left alone. Only a tidying:
// whatever fails is left as it is.
void removeLeftovers(int folder) {
  // A description of its own: the lock stays with the folder's.
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) {
    return;
  }
  // Owns the descriptor from here on, and closes it.
  const std::unique_ptr<DIR, int (*)(DIR*)> entries(::fdopendir(listing), ::closedir);
  if (!entries) {
    ::close(listing);
    return;
  }
  const uid_t user = ::geteuid();
  while (const struct dirent* entry = ::readdir(entries.get())) {
    const char* const name = &entry->d_name[0];
    struct stat status {};
    if (isTemporaryName(name) && ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode) && status.st_uid == user) {
      ::unlinkat(folder, name, 0);
    }
  }
}

// Errors by which a file system or kernel says that it does not give a name
// to an unnamed file, or not this way.
bool linkRefused(int error) {
  return error == ENOENT || error == EPERM || error == EACCES || error == EXDEV || error == EINVAL ||
         error == ENOSYS || error == EOPNOTSUPP;
}

// A temporary name in the target's folder, removed when the object ends
// unless it was renamed into place.
class TemporaryName {
 public:
  TemporaryName(int folder, std::string name) : folder_(folder), name_(std::move(name)) {}
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  TemporaryName(TemporaryName&&) = delete;
  TemporaryName& operator=(TemporaryName&&) = delete;
  ~TemporaryName() {
    if (!kept_) {
      ::unlinkat(folder_, name_.c_str(), 0);
    }
  }
  const std::string& name() const { return name_; }
  void keep() { kept_ = true; }

 private:
  int folder_;
  std::string name_;
  bool kept_ = false;
};

}  // namespace

bool followLinks(std::string& path, std::string& refusal) {
  refusal.clear();
  for (int followed = 0;; ++followed) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
      return errno == ENOENT;
    }
    if (!S_ISLNK(status.st_mode)) {
      return true;
    }
    if (followed == MAX_LINKS) {
      errno = ELOOP;
      return false;
    }
    struct stat folder {};
    if (::stat(folderOf(path).c_str(), &folder) != 0) {
      return false;
    }
    if (!mayFollow(status, folder)) {
      refusal = path + " is a link owned by another user in a folder open to all; it is not followed";
      errno = EACCES;
      return false;
    }
    // A link holds less than PATH_MAX bytes.
    std::array<char, PATH_MAX> target{};
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) {
      return false;
    }
    if (length == 0 || static_cast<std::size_t>(length) == target.size()) {
      errno = length == 0 ? ENOENT : ENAMETOOLONG;
      return false;
    }
    const std::string_view next(target.data(), static_cast<std::size_t>(length));
    if (next.front() == '/') {
      path = next;
    } else {
      path = folderOf(path);
      path += '/';
      path += next;
    }
  }
}

FileDescriptor openFollowingLinks(const std::string& path, int flags, std::string& refusal) {
  std::string resolved = path;
  if (!followLinks(resolved, refusal)) {
    return {};
  }
  // Not a link when it was looked at: one put in its place since is not
  // followed either.
  return FileDescriptor(::open(resolved.c_str(), flags | O_NOFOLLOW));
}

FileIdentity FileIdentity::of(const struct stat& status) {
  FileIdentity identity;
  identity.exists = true;
  identity.device = status.st_dev;
  identity.inode = status.st_ino;
  identity.size = status.st_size;
  identity.modified = status.st_mtim;
  identity.changed = status.st_ctim;
  return identity;
}

bool FileIdentity::operator==(const FileIdentity& other) const {
  if (!exists || !other.exists) {
    return exists == other.exists;
  }
  return device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
         changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

SaveTarget::SaveTarget() = default;
SaveTarget::~SaveTarget() = default;

Status SaveTarget::failure(const char* what, int error) const {
  // A folder removed under the program still takes the lock, but no file:
  // the system's reason for that (EPERM, ENOENT) would mislead.
  struct stat folder {};
  if (folder_.valid() && ::fstat(folder_.get(), &folder) == 0 && folder.st_nlink == 0) {
    return Status::failed(error, given_ + ": " + what + ": its folder no longer exists");
  }
  return Status::failed(error, given_ + ": " + what + ": " + std::strerror(error));
}

Status SaveTarget::open(const std::string& path) {
  folder_ = FileDescriptor();
  syncThrough_ = FileDescriptor();
  locked_ = false;
  given_ = path;
  resolved_ = path;
  name_.clear();
  std::string refusal;
  if (!followLinks(resolved_, refusal)) {
    return refusal.empty() ? failure("cannot save", errno)
                           : Status::refused(given_ + ": cannot save: " + refusal);
  }
  name_ = nameOf(resolved_);
  if (name_.empty()) {
    // No name, or a name that ends in a slash: a folder.
    return failure("cannot save", resolved_.empty() ? ENOENT : EISDIR);
  }
  // Opened before anything is created, so that a folder that cannot be synced
  // stops the save before anything has changed.
  const std::string folderPath = folderOf(resolved_);
  FileDescriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid() && errno == EACCES) {
    // A folder that may be written but not read (mode 0300) can neither be
    // locked nor synced, which takes a descriptor open for reading, but the
    // file can still be replaced in it through a descriptor that only names
    // it (which needs no more than the search permission): without the lock,
    // and with the whole file system synced in place of the folder.
    folder = FileDescriptor(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) {
      folder_ = std::move(folder);
      return Status::ok();
    }
    errno = EACCES;
  }
  if (!folder.valid()) {
    return failure("cannot save", errno);
  }
  if (!lockFolder(folder.get(), given_)) {
    givenUp_ = errno == EINTR || errno == ECANCELED;
    return failure("cannot save", errno);
  }
  locked_ = true;
  folder_ = std::move(folder);
  removeLeftovers(folder_.get());
  return Status::ok();
}

Status SaveTarget::identity(FileIdentity& now) const {
  now = FileIdentity{};
  if (!folder_.valid()) {
    return failure("cannot save", EBADF);
  }
  struct stat status {};
  if (::fstatat(folder_.get(), name_.c_str(), &status, 0) == 0) {
    now = FileIdentity::of(status);
  } else if (errno != ENOENT) {
    return failure("cannot save", errno);
  }
  return Status::ok();
}

bool SaveTarget::takeOldFilesTraits() {
  struct stat old {};
  if (::fstatat(folder_.get(), name_.c_str(), &old, 0) == 0) {
    if (S_ISDIR(old.st_mode)) {
      errno = EISDIR;
      return false;
    }
    mode_ = old.st_mode & 07777;
    hasOwner_ = true;
    owner_ = old.st_uid;
    group_ = old.st_gid;
  } else if (errno == ENOENT) {
    mode_ = 0666 & ~currentUmask();
    hasOwner_ = false;
  } else {
    return false;
  }
  return true;
}

Status SaveTarget::replace(const std::function<void(Writer&)>& write) { return replace(write, true); }

Status SaveTarget::replace(const std::function<void(Writer&)>& write, bool tryUnnamedFile) {
  if (!folder_.valid()) {
    return failure("cannot save", EBADF);
  }
  if (!takeOldFilesTraits()) {
    return failure("cannot save", errno);
  }

  bool refused = !tryUnnamedFile;
  Status status = refused ? Status::ok() : replaceThroughUnnamedFile(write, refused);
  return finishReplace(std::move(status), refused, write);
}

Status SaveTarget::finishReplace(Status status, bool refused, const std::function<void(Writer&)>& write) {
  if (refused) {
    status = replaceThroughNamedFile(write);
  }
  if (!status.isOk()) {
    return status;
  }
  return syncFolder();
}

Status SaveTarget::syncFolder() const {
  if (!locked_) {
    return syncFileSystem();
  }
  // The rename lasts only once the folder that records it is on the disk. A
  // file system that cannot sync folders says EINVAL, and keeps its renames
  // by other means.
  if (::fsync(folder_.get()) != 0 && errno != EINVAL) {
    return failure("saved, but not synced to disk", errno);
  }
  return Status::ok();
}

Status SaveTarget::syncFileSystem() const {
  // syncfs() takes any descriptor open on the file system but one that only
  // names a file: the new file's own, or, for a file put in place by an
  // earlier save, the file opened again.
  FileDescriptor opened;
  int onIt = syncThrough_.get();
  if (onIt < 0) {
    for (const int access : {O_RDONLY, O_WRONLY}) {
      opened = FileDescriptor(
          ::openat(folder_.get(), name_.c_str(), access | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
      if (opened.valid() || errno != EACCES) {
        break;
      }
    }
    onIt = opened.get();
  }
  if (onIt < 0 || ::syncfs(onIt) != 0) {
    return failure("saved, but not synced to disk", errno);
  }
  return Status::ok();
}

Status SaveTarget::replace(const std::function<void(Writer&)>& write, ContentAhead& ahead) {
  FileDescriptor file = ahead.take(resolved_);
  if (!folder_.valid() || !file.valid()) {
    // Once refused an unnamed file, the folder's file system is not asked
    // again.
    return replace(write, !ahead.unnamedFileRefused_);
  }
  if (!takeOldFilesTraits()) {
    return failure("cannot save", errno);
  }
  // The old file's mode or owner may have changed since the content was
  // written; the new file takes them as they are now.
  struct stat written {};
  if (::fstat(file.get(), &written) != 0) {
    return failure("cannot save", errno);
  }
  if ((written.st_mode & 07777) != mode_ ||
      (hasOwner_ && (written.st_uid != owner_ || written.st_gid != group_))) {
    if ((hasOwner_ && ::fchown(file.get(), owner_, group_) != 0 && errno != EPERM) ||
        ::fchmod(file.get(), mode_) != 0 || ::fsync(file.get()) != 0) {
      return failure("cannot save", errno);
    }
  }
  bool refused = false;
  Status status = placeUnnamedFile(file, refused);
  return finishReplace(std::move(status), refused, write);
}

Status SaveTarget::fill(int fd, const std::function<void(Writer&)>& write) const {
  Writer writer(fd, WRITE_BUFFER);
  write(writer);
  if (!writer.flush()) {
    return failure("cannot save", writer.error());
  }
  // Owner first: a change of owner clears the set-user-ID and set-group-ID
  // bits, which the mode then puts back. A process that may not give the file
  // away keeps it as its own.
  if (hasOwner_ && ::fchown(fd, owner_, group_) != 0 && errno != EPERM) {
    return failure("cannot save", errno);
  }
  if (::fchmod(fd, mode_) != 0 || ::fsync(fd) != 0) {
    return failure("cannot save", errno);
  }
  return Status::ok();
}

Status SaveTarget::replaceThroughUnnamedFile(const std::function<void(Writer&)>& write, bool& refused) {
  FileDescriptor file(::openat(folder_.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (!file.valid()) {
    // A file system without unnamed files; EISDIR from a kernel that reads
    // the flag as O_DIRECTORY alone.
    refused = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
    return refused ? Status::ok() : failure("cannot save", errno);
  }
  if (Status status = fill(file.get(), write); !status.isOk()) {
    return status;
  }
  return placeUnnamedFile(file, refused);
}

Status SaveTarget::placeUnnamedFile(FileDescriptor& file, bool& refused) {
  // Only now does the new content get a name. linkat() with AT_EMPTY_PATH
  // names the descriptor itself; kernels that refuse it to this process take
  // the same file through /proc.
  const std::string throughProc = "/proc/self/fd/" + std::to_string(file.get());
  bool emptyPathRefused = false;
  std::string name;
  int error = EEXIST;
  for (int attempt = 0; attempt < NAME_ATTEMPTS && error == EEXIST; ++attempt) {
    name = temporaryName();
    if (!emptyPathRefused) {
      if (::linkat(file.get(), "", folder_.get(), name.c_str(), AT_EMPTY_PATH) == 0) {
        error = 0;
        break;
      }
      error = errno;
      if (error == EEXIST) {
        continue;
      }
      if (!linkRefused(error)) {
        break;
      }
      emptyPathRefused = true;
    }
    error = ::linkat(AT_FDCWD, throughProc.c_str(), folder_.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0
                ? 0
                : errno;
  }
  if (error != 0) {
    refused = linkRefused(error);
    return refused ? Status::ok() : failure("cannot save", error);
  }
  TemporaryName temporary(folder_.get(), name);
  if (Status status = putInPlace(file, temporary.name()); !status.isOk()) {
    return status;
  }
  temporary.keep();
  return Status::ok();
}

Status SaveTarget::replaceThroughNamedFile(const std::function<void(Writer&)>& write) {
  FileDescriptor file;
  std::string name;
  for (int attempt = 0; attempt < NAME_ATTEMPTS && !file.valid(); ++attempt) {
    name = temporaryName();
    file = FileDescriptor(::openat(folder_.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file.valid() && errno != EEXIST) {
      return failure("cannot save", errno);
    }
  }
  if (!file.valid()) {
    return failure("cannot save", EEXIST);
  }
  TemporaryName temporary(folder_.get(), name);
  if (Status status = fill(file.get(), write); !status.isOk()) {
    return status;
  }
  if (Status status = putInPlace(file, temporary.name()); !status.isOk()) {
    return status;
  }
  temporary.keep();
  return Status::ok();
}

Status SaveTarget::putInPlace(FileDescriptor& file, const std::string& temporary) {
  if (!locked_) {
    // Kept for syncFileSystem(); should there be no descriptor to spare, it
    // opens the file again.
    syncThrough_ = FileDescriptor(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
  }
  if (!file.close()) {
    return failure("cannot save", errno);
  }
  if (::renameat(folder_.get(), temporary.c_str(), folder_.get(), name_.c_str()) != 0) {
    return failure("cannot save", errno);
  }
  placed_ = true;
  return Status::ok();
}

ContentAhead::ContentAhead() = default;

ContentAhead::~ContentAhead() {
  if (thread_.joinable()) {
    thread_.join();
  }
}

void ContentAhead::start(const std::string& path, std::function<void(Writer&)> write) {
  resolved_ = path;
  std::string refusal;
  if (!followLinks(resolved_, refusal) || nameOf(resolved_).empty()) {
    return;
  }
  // Without a thread (a limit on them, no memory for one), the save writes
  // everything itself.
  try {
    thread_ = std::thread([this, write = std::move(write)] {
      // The stop signals are for the main thread's waits (stopSignals.h).
      holdStopSignalsInThisThread();
      writeAhead(write);
    });
  } catch (const std::exception&) {
    resolved_.clear();
  }
}

void ContentAhead::writeAhead(const std::function<void(Writer&)>& write) {
  // Only to create the file in: a folder that may not be read will do.
  const FileDescriptor folder(::open(folderOf(resolved_).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  FileDescriptor file(::openat(folder.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (!file.valid()) {
    unnamedFileRefused_ = folder.valid() && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL);
    return;
  }
  // The old file's mode and owner, as they are now; should they change
  // before the save, it sets them again.
  struct stat old {};
  if (::stat(resolved_.c_str(), &old) == 0) {
    if (::fchown(file.get(), old.st_uid, old.st_gid) != 0 && errno != EPERM) {
      return;
    }
    if (::fchmod(file.get(), old.st_mode & 07777) != 0) {
      return;
    }
  }
  try {
    Writer writer(file.get(), WRITE_BUFFER);
    writer.writeBackAsItGoes();
    write(writer);
    if (writer.flush() && ::fsync(file.get()) == 0) {
      file_ = std::move(file);
      written_ = true;
    }
  } catch (const std::bad_alloc&) {
    // No memory for the buffer: the save writes everything itself.
  }
}

FileDescriptor ContentAhead::take(const std::string& resolvedPath) {
  if (thread_.joinable()) {
    thread_.join();
  }
  if (!written_ || resolvedPath != resolved_) {
    return {};
  }
  written_ = false;
  return std::move(file_);
}

Status replaceFile(const std::string& path, const std::function<void(Writer&)>& write) {
  SaveTarget target;
  if (Status status = target.open(path); !status.isOk()) {
    return status;
  }
  return target.replace(write);
}
