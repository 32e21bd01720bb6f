#include "FuzzSupport.h"
#include "TestSandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

namespace {
std::unique_ptr<QTemporaryDir> GSandbox;
std::unique_ptr<QCoreApplication> GApp;
int GArgc = 1;
char GArg0[] = "brio-fuzz";
char *GArgv[] = {GArg0, nullptr};
} // namespace

QString FuzzSupport::SandboxRoot() { return GSandbox ? GSandbox->path() : QString(); }

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (GSandbox)
    return 0;
  // In memory where the system offers it: targets that write files (the
  // profile is saved through a synced atomic rename) would otherwise wait on
  // the disk for most of each input.
  const QString shared = QStringLiteral("/dev/shm");
  const QFileInfo sharedInfo(shared);
  const QString base = sharedInfo.isDir() && sharedInfo.isWritable() ? shared : QDir::tempPath();
  GSandbox = std::make_unique<QTemporaryDir>(base + QStringLiteral("/brio-fuzz-XXXXXX"));
  if (!GSandbox->isValid())
    qFatal("Cannot create the fuzz sandbox folder");
  const QByteArray root = GSandbox->path().toUtf8();
  TestSupport::EnterSandbox(root);
  GApp = std::make_unique<QCoreApplication>(GArgc, GArgv);
  // Tear down before static destruction so the sandbox is removed on exit.
  std::atexit([] {
    GApp.reset();
    GSandbox.reset();
  });
  return 0;
}
