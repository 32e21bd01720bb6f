// Shared bits of the capture worker's tests.
#pragma once

#include "Platform.h"
#include "AxureTestSupport.h"
#include "Tessel.Logger.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QStringList>

#include <zip.h>

namespace AxureTest {

// Every file under a folder, relative and "/"-separated, sorted.
inline QStringList AllFiles(const QString &AFolder) { return TestSupport::AllFilesUnder(AFolder); }

// Copies the sample prototype into a fresh folder so a test may change it.
inline QString CopySample() { return TestSupport::CopyFolder(SampleDir(), QStringLiteral("prototype")); }

// Name → content of every entry of a zip file; AMethods receives each
// entry's compression method.
inline QMap<QString, QByteArray> ReadArchive(const QString &AFileName, QMap<QString, int> *AMethods = nullptr) {
  QMap<QString, QByteArray> entries;
  int error = 0;
  zip_t *archive = zip_open(AFileName.toUtf8().constData(), ZIP_RDONLY, &error);
  if (!archive)
    return entries;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
    if (AMethods)
      AMethods->insert(QString::fromUtf8(st.name), st.comp_method);
    QByteArray data(static_cast<qsizetype>(st.size), Qt::Uninitialized);
    zip_file_t *file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    const zip_int64_t n = file ? zip_fread(file, data.data(), st.size) : -1;
    if (file)
      zip_fclose(file);
    if (n != static_cast<zip_int64_t>(st.size))
      data = "<unreadable>";
    // A name seen before is kept as a key of its own, so a duplicated entry
    // (a replace by name that did not replace) shows in every comparison.
    QString name = QString::fromUtf8(st.name);
    while (entries.contains(name))
      name += QStringLiteral(" (again)");
    entries.insert(name, data);
  }
  zip_close(archive);
  return entries;
}

// The entries not packed the way their kind asks: pictures that are
// compressed already (PNG, JPEG, GIF) stored, everything else deflated.
inline QStringList WronglyPacked(const QMap<QString, int> &AMethods) {
  QStringList wrong;
  for (auto it = AMethods.begin(); it != AMethods.end(); ++it) {
    const QString kind = it.key().section(QLatin1Char('.'), -1).toLower();
    const bool compressed =
        kind == QStringLiteral("png") || kind == QStringLiteral("jpg") || kind == QStringLiteral("gif");
    if (it.value() != (compressed ? ZIP_CM_STORE : ZIP_CM_DEFLATE))
      wrong << it.key();
  }
  return wrong;
}

// The text of every log file in the folder.
inline QString ReadLogs(const QString &AFolder) {
  QString text;
  for (const QFileInfo &info : QDir(AFolder).entryInfoList({QStringLiteral("*.log")}, QDir::Files))
    text += QString::fromUtf8(TestSupport::ReadAll(info.filePath()));
  return text;
}

// Every file of the sample prototype that a capture reaches: all of them but
// the notes beside it.
inline QStringList SampleEntries() {
  return {
      QStringLiteral("Contact.html"),
      QStringLiteral("Details.html"),
      QStringLiteral("Home.html"),
      QStringLiteral("Page 1.html"),
      QStringLiteral("data/document.js"),
      QStringLiteral("files/Contact/data.js"),
      QStringLiteral("files/Details/data.js"),
      QStringLiteral("files/Home/data.js"),
      QStringLiteral("files/Page 1/data.js"),
      QStringLiteral("images/common/bg.png"),
      QStringLiteral("images/contact/avatar.png"),
      QStringLiteral("images/contact/map.svg"),
      QStringLiteral("images/details/cover.jpg"),
      QStringLiteral("images/details/spinner.gif"),
      QStringLiteral("images/home/banner.jpg"),
      QStringLiteral("images/home/icon.svg"),
      QStringLiteral("images/home/logo.png"),
      QStringLiteral("images/page_1/chart.png"),
      QStringLiteral("images/page_1/photo.jpg"),
      QStringLiteral("index.html"),
      QStringLiteral("resources/css/default.css"),
      QStringLiteral("resources/css/page.css"),
      QStringLiteral("resources/css/player.css"),
      QStringLiteral("resources/scripts/axure.js"),
      QStringLiteral("resources/scripts/init.js"),
      QStringLiteral("resources/scripts/jq.js"),
      QStringLiteral("resources/scripts/player.js"),
      QStringLiteral("start.html"),
  };
}

} // namespace AxureTest
