// The system calls by which a save makes its file last: a seam, in the manner
// of leveldb's Env, through which tests make them fail.
#ifndef QUIMBREL_SAVE_CALLS_H
#define QUIMBREL_SAVE_CALLS_H

class SaveCalls {
 public:
  // The calls themselves; each returns as the system call does, errno set.
  // fsync() is called from the thread that writes a save's content ahead
  // too (contentAhead.h).
  virtual int fsync(int fd);
  // With 'flags' (renameat2's, such as RENAME_NOREPLACE), renameat2.
  virtual int renameat(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags);

  // The system's, for every save but the tests'.
  static SaveCalls& system();

  SaveCalls() = default;
  SaveCalls(const SaveCalls&) = delete;
  SaveCalls& operator=(const SaveCalls&) = delete;
  SaveCalls(SaveCalls&&) = delete;
  SaveCalls& operator=(SaveCalls&&) = delete;
  virtual ~SaveCalls() = default;
};

#endif
