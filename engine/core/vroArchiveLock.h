// TArchiveLock: the update lock of one archive. Every operation that replaces an archive
// holds it from reading the archive's directory until the new archive is in place, so two
// updates of one archive (two programs, or two threads of one) run one after the other
// instead of the later rename silently undoing the earlier update. Reading (listing,
// extracting, testing) takes no lock: a reader sees the old archive or the new one, whole.
//
// The lock is not taken on the archive file itself: a commit renames the new file over the
// archive, and a waiter that had locked the old file would then go on with a file that is no
// longer the archive. It is taken on a sidecar beside the archive (".<name>.vro-lock",
// beside the file a symbolic link names), which only the lock's holder ever removes:
//   - POSIX: flock on the sidecar, created when missing. Having locked it, the taker checks
//     that the name still leads to the file it locked; when a previous holder removed it in
//     between, the taker starts again with the new file. A holder removes the sidecar before
//     it unlocks, so none stays behind; one left by a killed holder (its lock ends with the
//     process) is taken over by the next update and removed by it.
//   - Windows: the sidecar is opened without sharing and deleted on close, so one handle at
//     a time exists, and the system removes the file however its holder ends.
#pragma once
#include <cstdint>
#include <string>

namespace vro {

// How long an update waits for another one of the same archive before it gives up.
inline constexpr int32_t kArchiveLockWaitMs = 5000;

class TArchiveLock {
 public:
  TArchiveLock() = default;
  ~TArchiveLock() { Release(); }
  TArchiveLock(const TArchiveLock&) = delete;
  TArchiveLock& operator=(const TArchiveLock&) = delete;

  // Takes the lock of `archive` (which need not exist yet), retrying while another holder
  // has it for at most waitMs. 0 once held; E_ARCHIVEBUSY when it stayed taken;
  // E_CREATEFILE when the sidecar cannot be made (a folder that is not writable).
  int32_t Acquire(const std::string& archive, int32_t waitMs = kArchiveLockWaitMs);
  void Release();
  bool Held() const { return handle_ != kNone; }
  // The sidecar that carries the lock of `archive`.
  static std::string LockFileOf(const std::string& archive);

 private:
  enum class TTry { Taken, Busy, Again, Failed };
  static constexpr intptr_t kNone = -1;
  TTry TryTake();  // one attempt, without waiting (per platform)
  void Drop();     // gives a held lock up (per platform)

  intptr_t handle_ = kNone;
  std::string path_;
};

}  // namespace vro
