// The program's clock. Tests replace it to fix "today" (log file names,
// the profile's save date).
#pragma once

#include <QDateTime>

#include <functional>

namespace TClock {
// The current local date and time.
QDateTime Now();
// Replaces the clock; an empty function restores the real one.
void SetNowForTesting(std::function<QDateTime()> ANow);
} // namespace TClock
