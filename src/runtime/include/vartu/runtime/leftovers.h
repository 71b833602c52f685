#pragma once
// What a run has on disk that is not, or not yet, an output under its
// final name: temporary files, its page folder, bundle copies that no
// manifest lists yet. When the process is ended by a signal they are
// removed, so nothing partial stays behind; a run folder left by a process
// that died harder (SIGKILL, a crash) is swept by the next start, once no
// live process holds its owner lock.
#include <cstdint>
#include <string>
#include <vector>

#include "vartu/runtime/export.h"

namespace vartu {

// One registered path; the registration ends with the object (the path
// itself is not touched then).
class VARTU_RUNTIME_API Leftover {
 public:
  Leftover() = default;
  explicit Leftover(const std::string& path);
  // A file kept aside under `path` while its place is being rewritten: at
  // a process's last moment it goes back to `restoreTo` (after every plain
  // leftover is removed) instead of being removed.
  Leftover(const std::string& path, const std::string& restoreTo);
  // A folder that holds files kept aside: removed only after they are put
  // back.
  static Leftover removedLast(const std::string& path);
  Leftover(Leftover&& o) noexcept : id_(o.id_) { o.id_ = 0; }
  Leftover& operator=(Leftover&& o) noexcept;
  Leftover(const Leftover&) = delete;
  Leftover& operator=(const Leftover&) = delete;
  ~Leftover() { release(); }
  void release();

 private:
  uint64_t id_ = 0;
};

// Removes every registered path (a folder with its contents), then puts
// back what was kept aside, then removes what goes last, and keeps the
// registry locked for good: only for a process's last moment.
VARTU_RUNTIME_API void removeLeftovers();

// Earlier files moved aside while their places are rewritten by a new
// set of files. Each is registered so that a signal puts it back; after a
// harder death, one kept under PLACE.aXXXXXX beside its place is found by
// the next sweep of its base. `restore` puts every one back (the last
// moved first), `drop` removes them once the new set stands; gone with
// neither, they are put back as by `restore`.
class VARTU_RUNTIME_API Asides {
 public:
  Asides() = default;
  Asides(const Asides&) = delete;
  Asides& operator=(const Asides&) = delete;
  ~Asides();
  // Moves the file at `place` to PLACE.aXXXXXX. True when done or when
  // nothing was there; false, errno set, when it could not be moved (a
  // folder at `place` is EISDIR).
  bool keep(const std::string& place);
  // Moves the file at `place` to `to` (in a folder of the caller's own,
  // where nothing else takes that name); false, errno set, when it cannot.
  bool keepAt(const std::string& place, const std::string& to);
  void restore();
  void drop();
  bool empty() const { return kept_.empty(); }
  // Where the first file kept aside is now, and where it was.
  const std::string& firstAside() const { return kept_.front().path; }
  const std::string& firstPlace() const { return kept_.front().place; }

 private:
  struct Kept {
    std::string path, place;
    Leftover registered;
  };
  std::vector<Kept> kept_;
};

// The pages of an earlier bundle on `base` that a new bundle does not take
// (`taken`, its pages' names): those the earlier manifest `listing` names
// under BASE's naming; with no manifest (`listing` empty), BASENNN.wmf
// (three digits) beside `base`.
VARTU_RUNTIME_API std::vector<std::string> earlierPagesPast(const std::string& base, const std::string& listing,
                                                            const std::vector<std::string>& taken);

// A folder of the run's own in the system's temporary folder, named
// PREFIX-XXXXXX, owned through a lock held while the object lives; the
// folder and what is left in it are removed with it.
class VARTU_RUNTIME_API RunFolder {
 public:
  explicit RunFolder(const std::string& prefix);  // throws std::runtime_error
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  const std::string& path() const { return path_; }
  static constexpr const char* kOwnerFile = ".owner";

 private:
  std::string path_;
  int lock_ = -1;
  Leftover registered_;
};

// Removes the run folders of these prefixes that no live process owns;
// answers how many went.
VARTU_RUNTIME_API int sweepRunFolders(const std::vector<std::string>& prefixes);

// An exclusive lock on a base name, held by a lock file beside it
// (BASE.lock) while the object lives and removed with it. Another holder,
// in this process or another, makes `acquire` answer false at once. The
// lock taken, what a run or `outputs get` killed on this base left beside
// it is mended: its temporary files (export file, manifest and page copies
// under their temporary names) are removed, as only a holder of the base
// writes them; earlier files it kept aside come back unless the new
// manifest (or, for a file of no bundle, the new file) took its name, and
// the pages only its unplaced manifest listed go. Other page files under
// their final names stay.
class VARTU_RUNTIME_API BaseLock {
 public:
  BaseLock() = default;
  ~BaseLock() { release(); }
  BaseLock(const BaseLock&) = delete;
  BaseLock& operator=(const BaseLock&) = delete;
  // False when another run holds the base. A folder where no lock file can
  // be made (missing, read-only) takes no lock and answers true: nothing
  // can be written there either, and the output's own error says why.
  bool acquire(const std::string& base);
  void release();
  bool held() const { return fd_ >= 0; }
  // How many leftovers the last acquire removed.
  int swept() const { return swept_; }

 private:
  int fd_ = -1;
  int swept_ = 0;
  std::string path_;
  Leftover registered_;
};

// What dead runs left beside `base`, removed when no live run holds it
// (the program's start does this for the bases it is given); answers how
// many went.
VARTU_RUNTIME_API int sweepBase(const std::string& base);

// For tests of what a run killed at a given moment leaves behind: when the
// environment variable VARTU_KILL_AT names `point`, the process ends there
// by SIGKILL, with no chance to clean up; when it names `point`:TERM, the
// process sends itself SIGTERM there and waits for its handler to end it.
VARTU_RUNTIME_API void killPoint(const char* point);

}  // namespace vartu
