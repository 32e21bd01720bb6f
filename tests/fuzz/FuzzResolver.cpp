// The page resource resolver and the capture's reference finder on any
// text, as an HTML, script or style file.
#include "FuzzSupport.h"

#include "UAxureReferences.h"
#include "UAxureResolver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const QString addresses[] = {
      QStringLiteral("http://127.0.0.1:32767/start.html"),
      QStringLiteral("http://127.0.0.1:32767/files/page_1/data.js"),
      QStringLiteral("http://127.0.0.1:32767/files/page_1/styles.css"),
  };
  const QString &address = addresses[size ? data[0] % 3 : 0];
  const QString text = QString::fromUtf8(FuzzSupport::Bytes(data, size));

  TAxureResolver resolver;
  resolver.SetRootAddress(QStringLiteral("http://127.0.0.1:32767"));
  resolver.SetRootLocalPath(FuzzSupport::SandboxRoot() + QStringLiteral("/capture"));
  TTaskList tasks;
  resolver.Resolve(address, text, &tasks);
  for (const TTaskPtr &task : tasks) {
    // Every candidate must map to a local name and survive the path helpers.
    (void)resolver.GetLocalFilename(task->URL());
    (void)TAxureResolver::ParentPath(task->URL(), 1);
  }
  (void)TAxureResolver::ParentPath(text, int(size % 4));
  // Every reference found resolves inside the root or to nothing.
  const QString root = QStringLiteral("http://127.0.0.1:32767");
  for (const QString &reference : TAxureReferences::Find(text)) {
    const QString url = TAxureReferences::Resolve(root, TAxureReferences::Folder(address), reference);
    if (!url.isEmpty() && !url.startsWith(root + QLatin1Char('/')))
      __builtin_trap();
  }
  return 0;
}
