// Helpers shared by the test executables.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace TestSupport {
// The per-run temporary root that HOME and the XDG folders point into.
QString SandboxRoot();
// A fresh empty folder under the sandbox.
QString MakeTempDir(const QString &APrefix = QStringLiteral("t"));
QByteArray ReadAll(const QString &AFileName);
void WriteAll(const QString &AFileName, const QByteArray &ABytes);
// Runs the event loop until the condition holds or the time-out passes.
bool WaitUntil(const std::function<bool()> &ACondition, int ATimeoutMs = 5000);
// GET with cookies kept across redirects; the body of the last reply, or
// nothing when the exchange fails.
QByteArray FollowAndFetch(const QString &AURL);
} // namespace TestSupport
