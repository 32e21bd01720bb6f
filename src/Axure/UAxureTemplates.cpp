#include "UAxureTemplates.h"

#include "BrioConfig.h"
#include "Platform.h"
#include "Tessel.Logger.h"
#include "UAppOptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstring>

const char NotifyScript[] =
    "<script id=\"notifyToBrio\">function "
    "notifyBrio(a){if(window.$&&$.get){$.get(\"http://localhost:" BRIO_NOTIFY_PORT_TEXT "/notify?port=\"+location.port)}"
    "else{if(a<3000){setTimeout(function(){notifyBrio(a+300)},300)}}}notifyBrio(0);</script>";
const char NotifyScriptMarker[] = "notifyToBrio";

namespace {

// Below an install folder, where every version keeps its template.
const QLatin1String TemplateInInstall("/DefaultSettings/Prototype_Files/start.html");

// The versions whose templates we know to be laid out alike.
constexpr int FirstAxureVersion = 7;
constexpr int LastAxureVersion = 11;

// How the names of Axure RP's installs begin.
const QLatin1String AxureProduct("Axure RP");

// The major version in an Axure RP program's name ("Axure RP 10",
// "Axure RP Pro 7.0"); 0 for the name of any other program.
int AxureVersionOf(const QString &ADisplayName) {
  if (!ADisplayName.startsWith(AxureProduct, Qt::CaseInsensitive))
    return 0;
  QStringView rest = QStringView(ADisplayName).sliced(AxureProduct.size()).trimmed();
  if (rest.startsWith(u"Pro ", Qt::CaseInsensitive))
    rest = rest.sliced(4).trimmed();
  qsizetype digits = 0;
  while (digits < rest.size() && digits < 4 && rest[digits] >= u'0' && rest[digits] <= u'9')
    ++digits;
  return digits ? rest.first(digits).toInt() : 0;
}

// An install folder as the list of installed programs writes it (quoted,
// with backslashes, a separator at the end), or empty when it names none.
QString InstallFolderOf(const QString &ALocation) {
  QString folder = ALocation.trimmed();
  if (folder.size() >= 2 && folder.startsWith(QLatin1Char('"')) && folder.endsWith(QLatin1Char('"')))
    folder = folder.sliced(1, folder.size() - 2).trimmed();
  if (folder.isEmpty())
    return {};
  folder = QDir::cleanPath(QDir::fromNativeSeparators(folder));
  return QDir::isAbsolutePath(folder) ? folder : QString();
}

QString Shown(const QString &APath) { return QDir::toNativeSeparators(APath); }

bool ReadTemplate(const QString &APath, QByteArray &AText, QString &AError) {
  QFile in(APath);
  if (!in.open(QIODevice::ReadOnly)) {
    AError = QStringLiteral("Cannot open file \"") + Shown(APath) + QStringLiteral("\". ") + in.errorString();
    return false;
  }
  AText = in.readAll();
  if (in.error() != QFileDevice::NoError) {
    AError = QStringLiteral("Cannot read file \"") + Shown(APath) + QStringLiteral("\". ") + in.errorString();
    return false;
  }
  return true;
}

bool WriteTemplate(const QString &APath, const QByteArray &AText, QString &AError) {
  // Replaced in one step where the folder lets us make a file beside it;
  // else (a folder of Axure's that only lets us change the file) in place.
  QSaveFile out(APath);
  out.setDirectWriteFallback(true);
  if (out.open(QIODevice::WriteOnly) && out.write(AText) == AText.size() && out.commit())
    return true;
  AError = QStringLiteral("Cannot write file \"") + Shown(APath) + QStringLiteral("\". ") + out.errorString();
  return false;
}

// Reads each template, lets AChange change its text, and writes back the
// ones it changed.
TTemplateResults ChangeTemplates(const TAxureTemplates &ATemplates, bool (*AChange)(QByteArray &)) {
  TTemplateResults results;
  for (const QString &path : ATemplates.Find()) {
    TTemplateResult result{path, TTemplateResult::TOutcome::Unchanged, {}};
    QByteArray text;
    if (!ReadTemplate(path, text, result.Error))
      result.Outcome = TTemplateResult::TOutcome::Failed;
    else if (AChange(text))
      result.Outcome = WriteTemplate(path, text, result.Error) ? TTemplateResult::TOutcome::Changed
                                                               : TTemplateResult::TOutcome::Failed;
    results.push_back(std::move(result));
  }
  return results;
}

QStringList ReadReported(const QString &AFileName) {
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// What cannot be remembered is only logged again at the next start.
void WriteReported(const QString &AFileName, const QStringList &APaths) {
  if (APaths.isEmpty()) {
    QFile::remove(AFileName);
    return;
  }
  QDir().mkpath(QFileInfo(AFileName).absolutePath());
  QSaveFile out(AFileName);
  const QByteArray text = APaths.join(QLatin1Char('\n')).toUtf8() + '\n';
  if (out.open(QIODevice::WriteOnly) && out.write(text) == text.size())
    out.commit();
}

} // namespace

TAxureTemplates TAxureTemplates::Default() {
  TAxureTemplates templates;
#ifdef _WIN32
  templates.BaseFolders = {QStringLiteral("C:/Program Files (x86)/Axure")};
  templates.InstalledPrograms = true;
#endif
  templates.ReportedFile = GetAppDataDir() + QStringLiteral("/unwritable-templates.txt");
  return templates;
}

QStringList TAxureTemplates::TemplatePaths(const QString &ABaseFolder) {
  QStringList paths;
  for (const char *version : {"Axure RP Pro 7.0", "Axure RP 8", "Axure RP 9"})
    paths << TemplateOfInstall(ABaseFolder + QLatin1Char('/') + QLatin1String(version));
  return paths;
}

QString TAxureTemplates::TemplateOfInstall(const QString &AInstallFolder) { return AInstallFolder + TemplateInInstall; }

QStringList TAxureTemplates::Find() const {
  QStringList found;
  // Windows' file names ignore letter case: a registered install in the
  // fixed folder is the same template however its path is written.
  const auto add = [&found](const QString &APath) {
    if (!found.contains(APath, Qt::CaseInsensitive) && QFileInfo(APath).isFile())
      found << APath;
  };
  for (const QString &base : BaseFolders)
    for (const QString &path : TemplatePaths(base))
      add(path);
  if (InstalledPrograms) {
    for (const Platform::TInstalledProgram &program : Platform::InstalledPrograms(AxureProduct)) {
      const int version = AxureVersionOf(program.DisplayName);
      if (version < FirstAxureVersion || version > LastAxureVersion)
        continue;
      const QString folder = InstallFolderOf(program.InstallLocation);
      if (!folder.isEmpty())
        add(TemplateOfInstall(folder));
    }
  }
  return found;
}

bool TAxureTemplates::InjectIntoTemplate(QByteArray &AText) {
  if (AText.contains(NotifyScriptMarker))
    return false;
  const QString text = Platform::FromAnsi(AText);
  const QByteArray script(NotifyScript);
  if (Platform::ToAnsi(text) == AText) {
    // The usual case: the code page round-trips, so insert by character
    // position and encode again; prefix and suffix come back byte for byte.
    const qsizetype head = text.indexOf(QStringLiteral("</head>"));
    const qsizetype at = head >= 2 ? head - 2 : 0;
    AText = Platform::ToAnsi(text.left(at)) + script + Platform::ToAnsi(text.mid(at));
  } else {
    // Bytes the code page cannot decode: splice the bytes themselves.
    const qsizetype head = AText.indexOf("</head>");
    const qsizetype at = head >= 2 ? head - 2 : 0;
    AText.insert(at, script);
  }
  return true;
}

bool TAxureTemplates::RemoveFromTemplate(QByteArray &AText) {
  // The script went in as these very bytes (it is ASCII, the same in every
  // code page a template may be in, and begins with a byte that never
  // continues a character), and only into a text without the marker: its
  // first copy is ours.
  const qsizetype at = AText.indexOf(NotifyScript);
  if (at < 0)
    return false;
  AText.remove(at, static_cast<qsizetype>(std::strlen(NotifyScript)));
  return true;
}

TTemplateResults PrepareTemplates(const TAxureTemplates &ATemplates) {
  return ChangeTemplates(ATemplates, &TAxureTemplates::InjectIntoTemplate);
}

TTemplateResults RestoreTemplates(const TAxureTemplates &ATemplates) {
  return ChangeTemplates(ATemplates, &TAxureTemplates::RemoveFromTemplate);
}

void LogFailuresOnce(const TTemplateResults &AResults, const QString &AReportedFile, const QString &AStep) {
  const QStringList reported = AReportedFile.isEmpty() ? QStringList() : ReadReported(AReportedFile);
  QStringList failed;
  for (const TTemplateResult &result : AResults) {
    if (result.Outcome != TTemplateResult::TOutcome::Failed)
      continue;
    failed << result.Path;
    if (!reported.contains(result.Path))
      TLogger::GetInstance()->Error(AStep + QLatin1Char(' ') + result.Error);
  }
  if (AReportedFile.isEmpty())
    return;
  QStringList before = reported;
  QStringList now = failed;
  before.sort();
  now.sort();
  if (before != now)
    WriteReported(AReportedFile, failed);
}

TTemplateCommand TemplateCommandOf(int argc, const char *const argv[]) {
  bool prepare = false;
  bool restore = false;
  for (int i = 1; i < argc; ++i) {
    prepare = prepare || std::strcmp(argv[i], PrepareTemplatesSwitch) == 0;
    restore = restore || std::strcmp(argv[i], RestoreTemplatesSwitch) == 0;
  }
  if (prepare && restore)
    return TTemplateCommand::Conflict;
  if (prepare)
    return TTemplateCommand::Prepare;
  return restore ? TTemplateCommand::Restore : TTemplateCommand::None;
}

int RunTemplateCommand(TTemplateCommand ACommand, const TAxureTemplates &ATemplates,
                       const std::function<void(const QString &ALine)> &APrint) {
  TLogger *const log = TLogger::GetInstance();
  if (ACommand == TTemplateCommand::None)
    return 0;
  if (ACommand == TTemplateCommand::Conflict) {
    const QString line = QStringLiteral("Use either %1 or %2, not both.")
                             .arg(QLatin1String(PrepareTemplatesSwitch), QLatin1String(RestoreTemplatesSwitch));
    APrint(line);
    log->Error(QStringLiteral("RunTemplateCommand ") + line);
    return 2;
  }
  const bool prepare = ACommand == TTemplateCommand::Prepare;
  const QString step = prepare ? QStringLiteral("PrepareAxureTemplates") : QStringLiteral("RestoreAxureTemplates");
  const QString changedWord = prepare ? QStringLiteral("prepared") : QStringLiteral("restored");
  const QString unchangedWord = prepare ? QStringLiteral("already prepared") : QStringLiteral("untouched");
  const TTemplateResults results = prepare ? PrepareTemplates(ATemplates) : RestoreTemplates(ATemplates);
  int changed = 0;
  int unchanged = 0;
  int failed = 0;
  for (const TTemplateResult &result : results) {
    QString line;
    switch (result.Outcome) {
    case TTemplateResult::TOutcome::Changed:
      ++changed;
      line = changedWord + QStringLiteral(": ") + Shown(result.Path);
      break;
    case TTemplateResult::TOutcome::Unchanged:
      ++unchanged;
      line = unchangedWord + QStringLiteral(": ") + Shown(result.Path);
      break;
    case TTemplateResult::TOutcome::Failed:
      ++failed;
      line = QStringLiteral("failed: ") + result.Error;
      break;
    }
    APrint(line);
    if (result.Outcome == TTemplateResult::TOutcome::Failed)
      log->Error(step + QLatin1Char(' ') + result.Error);
    else
      log->Info(step + QLatin1Char(' ') + line);
  }
  const QString summary = QStringLiteral("Axure templates: %1 found, %2 %3, %4 %5, %6 failed.")
                              .arg(qsizetype(results.size()))
                              .arg(changed)
                              .arg(changedWord)
                              .arg(unchanged)
                              .arg(unchangedWord)
                              .arg(failed);
  APrint(summary);
  log->Info(step + QLatin1Char(' ') + summary);
  return failed == 0 ? 0 : 1;
}
