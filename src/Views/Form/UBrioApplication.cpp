#include "UBrioApplication.h"

#include "Tessel.Exceptions.h"
#include "Tessel.Logger.h"

namespace {
std::function<void(const QString &)> GErrorHandler;

void HandleEscaped(const QString &AMessage) {
  TLogger::GetInstance()->Error(QStringLiteral("Application ") + AMessage);
  if (GErrorHandler) {
    try {
      GErrorHandler(AMessage);
    } catch (...) {
    }
  }
}
} // namespace

TBrioApplication::TBrioApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TBrioApplication::notify(QObject *AReceiver, QEvent *AEvent) {
  try {
    return QApplication::notify(AReceiver, AEvent);
  } catch (const std::exception &e) {
    HandleEscaped(ExceptionMessage(e));
  } catch (...) {
    HandleEscaped(GeneralErrorMessage());
  }
  return false;
}

void TBrioApplication::SetErrorHandler(std::function<void(const QString &)> AHandler) { GErrorHandler = std::move(AHandler); }
