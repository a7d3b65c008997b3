#include "database/saveDecision.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory_resource>

#include "activities/activityType.h"
#include "base/reader.h"
#include "base/writer.h"
#include "database/databaseReader.h"

namespace {

// The coarsest time stamps in use: FAT counts modification times in steps of
// two seconds.
constexpr std::time_t COARSEST_TICK_SECONDS = 2;

// Room for the longest record line: three texts of INPUT_MAX - 1 bytes, the
// season code, two numbers of at most 11 characters, the bars and the line
// end.
constexpr std::size_t RECORD_LINE_MAX = 512;

bool withinTickOf(const struct timespec& time, const struct timespec& seenAt) {
  return time.tv_sec >= seenAt.tv_sec - COARSEST_TICK_SECONDS;
}

}  // namespace

bool mayHideAChange(const FileIdentity& identity, const struct timespec& seenAt) {
  return withinTickOf(identity.modified, seenAt) || withinTickOf(identity.changed, seenAt);
}

bool holdsExactly(int fd, std::string_view bytes) {
  if (fd < 0) {
    return false;
  }
  std::array<char, std::size_t{1} << 16> buffer{};
  off_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    const auto count = static_cast<std::size_t>(got);
    if (count == 0) {
      return bytes.empty();
    }
    if (count > bytes.size() || std::memcmp(buffer.data(), bytes.data(), count) != 0) {
      return false;
    }
    bytes.remove_prefix(count);
    offset += got;
  }
}

SaveAction decideSave(bool unchanged, bool mirrored, std::int32_t additions, bool savedForm) {
  if (unchanged && mirrored) {
    return additions > 0 || !savedForm ? SaveAction::write : SaveAction::nothing;
  }
  return additions > 0 ? SaveAction::merge : SaveAction::leaveAlone;
}

Status copyRecords(int fd, const std::string& fileName, std::int32_t additions, Writer& out,
                   std::int32_t& found) {
  found = 0;
  const auto failed = [&out](Status status) {
    out.fail(EINVAL);
    return status;
  };
  if (fd < 0) {
    out.writeInt(additions);
    out.put('\n');
    return Status::ok();
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    return failed(Status::error(fileName + ": cannot read: " + std::strerror(errno)));
  }
  Reader reader(fd);
  DatabaseReader database(reader, fileName);
  std::int32_t count = 0;
  if (Status status = database.readCount(count); !status.isOk()) {
    return failed(status);
  }
  if (std::int64_t{count} + additions > INT32_MAX) {
    return failed(Status::error(fileName + ": cannot save: with the " + std::to_string(count) +
                                " activities now in it, there would be more than 2147483647"));
  }
  out.writeInt(count + additions);
  out.put('\n');
  // Each record is made in a little memory of its own, used again for the
  // next one.
  std::array<char, RECORD_LINE_MAX> space{};
  for (std::int32_t copied = 0; copied < count; ++copied) {
    if (database.atEnd()) {
      return failed(database.fewerLinesThanCount(count, copied));
    }
    std::pmr::monotonic_buffer_resource memory(space.data(), space.size(), std::pmr::null_memory_resource());
    activityType record;
    if (Status status = record.loadFileEntry(database, memory); !status.isOk()) {
      return failed(status);
    }
    record.saveFileEntry(out);
  }
  if (!database.onlyBlanksLeft()) {
    return failed(database.moreLinesThanCount(count));
  }
  if (Status status = database.readStatus(); !status.isOk()) {
    return failed(status);
  }
  found = count;
  return Status::ok();
}
