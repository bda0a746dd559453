/*
 * Builds the sidecar name and runs the wait loop around the per-platform TryTake and Drop, which
 * own the handle. Release gives up only a held lock and may be called at any time.
 */
#include "engine/core/vroArchiveLock.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/core/vroError.h"
#include "engine/core/vroFileOps.h"

namespace vro {

std::string TArchiveLock::LockFileOf(const std::string& archive) {
  const std::string file = ReplacedFile(archive);
  const size_t cut = file.find_last_of("/\\");
  const size_t name = cut == std::string::npos ? 0 : cut + 1;
  return file.substr(0, name) + "." + file.substr(name) + ".vro-lock";
}

int32_t TArchiveLock::Acquire(const std::string& archive, int32_t waitMs) {
  using Clock = std::chrono::steady_clock;
  Release();
  path_ = LockFileOf(archive);
  // A negative wait counts as 0, which still makes one attempt; Busy sleeps at most 50 ms or what
  // remains, while Again retries without checking the deadline.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max<int32_t>(waitMs, 0));
  for (;;) {
    switch (TryTake()) {
      case TTry::Taken:
        return 0;
      case TTry::Failed:
        return E_CREATEFILE;
      case TTry::Again:  // the sidecar was replaced under us: retry at once
        continue;
      case TTry::Busy:
        break;
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return E_ARCHIVEBUSY;
    std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(50), deadline - now));
  }
}

void TArchiveLock::Release() {
  if (Held()) Drop();
  handle_ = kNone;
}

}  // namespace vro
