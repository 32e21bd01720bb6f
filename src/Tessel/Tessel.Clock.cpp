/*
 * Gives the current time, from a replacement function if one is set.
 */
#include "Tessel.Clock.h"

#include <mutex>

namespace {
std::mutex GClockLock;
std::function<QDateTime()> GNow;
} // namespace

QDateTime TClock::Now() {
  {
    // The replacement runs under this lock, so it must not call TClock itself.
    std::lock_guard guard(GClockLock);
    if (GNow)
      return GNow();
  }
  return QDateTime::currentDateTime();
}

void TClock::SetNowForTesting(std::function<QDateTime()> ANow) {
  std::lock_guard guard(GClockLock);
  GNow = std::move(ANow);
}
