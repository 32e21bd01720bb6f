/*
 * Wraps Qt's event delivery so that an exception leaving an event handler is logged and handed to
 * the application's error handler instead of unwinding through the event loop.
 */
#include "UBrioApplication.h"

#include "Tessel.Exceptions.h"
#include "Tessel.Logger.h"

namespace {
void HandleEscaped(const QString &AMessage) {
  TLogger::GetInstance()->Error(QStringLiteral("Application ") + AMessage);
  HandleApplicationError(AMessage);
}
} // namespace

TBrioApplication::TBrioApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TBrioApplication::notify(QObject *AReceiver, QEvent *AEvent) {
  try {
    return QApplication::notify(AReceiver, AEvent);
  } catch (const std::exception &e) {
    HandleEscaped(ExceptionMessage(e));
  } catch (...) {
    // Anything not derived from std::exception carries no readable message.
    HandleEscaped(GeneralErrorMessage());
  }
  // Reached only after a catch; the receiver's own result is lost.
  return false;
}

void TBrioApplication::SetErrorHandler(std::function<void(const QString &)> AHandler) {
  // One handler for escaped events and for deferred steps alike.
  SetApplicationErrorHandler(std::move(AHandler));
}
