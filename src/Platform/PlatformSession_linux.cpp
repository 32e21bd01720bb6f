// How the system asks this program to end, on Linux: SIGTERM (logout,
// shutdown, kill) and SIGINT (Ctrl+C) become an ordinary event on the
// interface thread.
#include "Platform.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace Platform {

namespace {
// The signal handler may only write to a pipe; the interface thread reads
// it and runs the handler as an ordinary event.
int GTerminationPipe[2] = {-1, -1};
std::function<void()> GOnTermination;

extern "C" void OnTerminationSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(GTerminationPipe[1], &byte, 1);
  errno = saved;
}
} // namespace

void InstallTerminationHandler(std::function<void()> AOnRequest) {
  GOnTermination = std::move(AOnRequest);
  if (GTerminationPipe[0] < 0) {
    if (::pipe2(GTerminationPipe, O_CLOEXEC | O_NONBLOCK) != 0)
      return;
    auto *notifier = new QSocketNotifier(GTerminationPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
      char bytes[16];
      while (::read(GTerminationPipe[0], bytes, sizeof bytes) > 0) {
      }
      if (GOnTermination)
        GOnTermination();
    });
  }
  struct sigaction action = {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  // Once: should the orderly close hang, the next signal ends the process.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

} // namespace Platform
