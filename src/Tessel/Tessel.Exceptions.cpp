/*
 * Raises the program's errors, gets the text out of a caught exception, and keeps the one
 * process-wide handler for errors that escape.
 */
#include "Tessel.Exceptions.h"

void RaiseGeneralError() { throw Exception(GeneralErrorMessage()); }

void RaiseSystemError(const QString &AMessage) { throw ETesselError(AMessage); }

void TesselAssert(bool ACondition, const QString &AMessage) {
  if (!ACondition)
    throw EAssertionFailed(AMessage);
}

QString ExceptionMessage(const std::exception &E) {
  // Our own errors hand over their QString directly; what() of others is read as UTF-8.
  if (const auto *own = dynamic_cast<const Exception *>(&E))
    return own->Message();
  return QString::fromUtf8(E.what());
}

namespace {
TApplicationErrorHandler &ApplicationErrorHandler() {
  // Built on the first call, so it is ready even during static initialisation.
  static TApplicationErrorHandler handler;
  return handler;
}
} // namespace

void SetApplicationErrorHandler(TApplicationErrorHandler AHandler) { ApplicationErrorHandler() = std::move(AHandler); }

void HandleApplicationError(const QString &AMessage) {
  // A copy: the handler may replace itself while it runs.
  const TApplicationErrorHandler handler = ApplicationErrorHandler();
  if (!handler)
    return;
  try {
    handler(AMessage);
  } catch (...) {
  }
}
