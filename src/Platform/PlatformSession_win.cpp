// How the system asks this program to end, on Windows: the end of the
// session (logoff, shutdown) and console control events become a call of
// the handler on the interface thread.
#include "Platform.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QMetaObject>

#include <windows.h>

namespace Platform {

namespace {
std::function<void()> GOnTermination;

// The end of the session reaches the top-level windows as messages.
class TEndSessionFilter : public QAbstractNativeEventFilter {
public:
  bool nativeEventFilter(const QByteArray &AType, void *AMessage, qintptr *) override {
    if (AType != "windows_generic_MSG")
      return false;
    const MSG *msg = static_cast<const MSG *>(AMessage);
    if (msg->message == WM_ENDSESSION && msg->wParam && !FDone && GOnTermination) {
      FDone = true;
      GOnTermination(); // before returning: the process may end right after
    }
    return false;
  }

private:
  bool FDone = false;
};

// A console close, Ctrl+C or Ctrl+Break arrives on a thread of its own.
BOOL WINAPI OnConsoleControl(DWORD AType) {
  switch (AType) {
  case CTRL_C_EVENT:
  case CTRL_BREAK_EVENT:
  case CTRL_CLOSE_EVENT:
  case CTRL_LOGOFF_EVENT:
  case CTRL_SHUTDOWN_EVENT:
    if (QCoreApplication *app = QCoreApplication::instance())
      QMetaObject::invokeMethod(
          app, [] {
            if (GOnTermination)
              GOnTermination();
          },
          Qt::BlockingQueuedConnection);
    return TRUE;
  default:
    return FALSE;
  }
}
} // namespace

void InstallTerminationHandler(std::function<void()> AOnRequest) {
  static bool installed = false;
  GOnTermination = std::move(AOnRequest);
  if (installed)
    return;
  installed = true;
  static TEndSessionFilter filter;
  if (QCoreApplication *app = QCoreApplication::instance())
    app->installNativeEventFilter(&filter);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

} // namespace Platform
