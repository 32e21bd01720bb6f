#include "Tessel.Logger.h"

#include "Platform.h"
#include "Tessel.Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <climits>

namespace {
Q_LOGGING_CATEGORY(LogWriterCategory, "brio.log")
}

TLevel::TLevel(int AValue, QString AName) : FLevelValue(AValue), FName(std::move(AName)) {}

// Each level is a function-local static, built at the first call, so it is ready even for code
// that runs while other statics are being set up.
#define BRIO_LEVEL(Fn, Value, Name)                                                                                    \
  const TLevel *TLevel::Fn() {                                                                                         \
    static const TLevel level(Value, QStringLiteral(Name));                                                            \
    return &level;                                                                                                     \
  }
// The higher number is the more severe: with the threshold at Warn (40000), an Error (50000)
// passes and an Info (30000) does not. As a threshold, ALL lets every level through and OFF stops
// all but itself.
BRIO_LEVEL(OFF, INT_MAX, "OFF")
BRIO_LEVEL(Fatal, 60000, "Fatal")
BRIO_LEVEL(Error, 50000, "Error")
BRIO_LEVEL(Warn, 40000, "Warn")
BRIO_LEVEL(Info, 30000, "Info")
BRIO_LEVEL(Debug, 20000, "Debug")
BRIO_LEVEL(Trace, 10000, "Trace")
BRIO_LEVEL(ALL, INT_MIN, "ALL")
#undef BRIO_LEVEL

// ---------------------------------------------------------------- format

QString TNormalFileFormat::Format(const TLoggingEvent *AEvent) {
  if (!AEvent)
    return {};
  QString line;
  // A PID of 0 leaves the number out. Log(ALevel, AText) does not set it, so its lines start with
  // the date.
  if (AEvent->PID != 0)
    line += QString::number(AEvent->PID) + QLatin1Char(' ');
  line += AEvent->StartTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  line += QLatin1Char(' ') + (AEvent->Level ? AEvent->Level->ToString() : QString()) + QStringLiteral(": ") + AEvent->Msg;
  return line;
}

// ---------------------------------------------------------------- appenders

QString TAppender::GetName() const {
  std::lock_guard g(FLock);
  return FName;
}
void TAppender::SetName(const QString &AName) {
  std::lock_guard g(FLock);
  FName = AName;
}
void TAppender::SetFormat(ILoggingFormatPtr AFormat) {
  std::lock_guard g(FLock);
  FFormat = std::move(AFormat);
}
ILoggingFormatPtr TAppender::GetFormat() const {
  // The caller gets a shared pointer of its own, so a format in use stays alive even when
  // SetFormat replaces it meanwhile.
  std::lock_guard g(FLock);
  return FFormat;
}

TFileAppender::TFileAppender(QString AFilename) : FFilename(std::move(AFilename)) {
  // A virtual call made in a constructor does not reach a derived class, so an override of
  // CreatePrintWriter has no effect here. FFilename must already be set, as the writer takes its
  // path from it.
  FPrintWriter = TFileAppender::CreatePrintWriter();
}

std::unique_ptr<TAbstractPrintWriter> TFileAppender::CreatePrintWriter() {
  return std::make_unique<TQueuePrintWriter>(FFilename);
}

void TFileAppender::DoAppend(const TLoggingEvent *AEvent) {
  const ILoggingFormatPtr format = GetFormat();
  // Without a format the entry becomes an empty line, since Println still adds the line end.
  const QString text = format ? format->Format(AEvent) : QString();
  FPrintWriter->Println(text);
}

void TAppendersCollection::Add(const IAppenderPtr &AAppender) {
  if (!AAppender)
    return;
  std::lock_guard g(FLock);
  // The same object is kept only once, otherwise it would receive each event twice. Two different
  // appenders with equal names are both kept.
  for (const auto &item : FItems)
    if (item == AAppender)
      return;
  FItems.push_back(AAppender);
}

IAppenderPtr TAppendersCollection::FindByName(const QString &AName) const {
  std::lock_guard g(FLock);
  for (const auto &item : FItems)
    if (item->GetName().compare(AName, Qt::CaseInsensitive) == 0)
      return item;
  return nullptr;
}

void TAppendersCollection::Delete(const QString &AName) {
  std::lock_guard g(FLock);
  // Removes the first match only; a second appender of the same name stays.
  for (auto it = FItems.begin(); it != FItems.end(); ++it)
    if ((*it)->GetName().compare(AName, Qt::CaseInsensitive) == 0) {
      FItems.erase(it);
      return;
    }
}

void TAppendersCollection::Clear() {
  std::vector<IAppenderPtr> old;
  {
    std::lock_guard g(FLock);
    old.swap(FItems);
  }
  // Appenders may flush files as they go; do that outside the lock.
}

int TAppendersCollection::Count() const {
  std::lock_guard g(FLock);
  return static_cast<int>(FItems.size());
}

IAppenderPtr TAppendersCollection::Get(int AIndex) const {
  std::lock_guard g(FLock);
  return (AIndex >= 0 && AIndex < static_cast<int>(FItems.size())) ? FItems[static_cast<size_t>(AIndex)] : nullptr;
}

void TAppendersCollection::Set(int AIndex, const IAppenderPtr &AAppender) {
  std::lock_guard g(FLock);
  // A null appender is refused here as in Add, so FItems holds no null and the name searches and
  // Log can use its items unchecked.
  if (AIndex >= 0 && AIndex < static_cast<int>(FItems.size()) && AAppender)
    FItems[static_cast<size_t>(AIndex)] = AAppender;
}

std::vector<IAppenderPtr> TAppendersCollection::Snapshot() const {
  // Log works on this copy, so FLock is not held during slow file writes, and an appender removed
  // meanwhile lives until the copy is gone.
  std::lock_guard g(FLock);
  return FItems;
}

// ---------------------------------------------------------------- writer

TQueuePrintWriter::TQueuePrintWriter(QString AFilename) : FFilename(std::move(AFilename)) {}

TQueuePrintWriter::~TQueuePrintWriter() { Flush(); }

void TQueuePrintWriter::Flush() {
  std::lock_guard g(FCriticalSection);
  WriteOut();
}

void TQueuePrintWriter::DoPrint(const QString &AText) {
  std::lock_guard g(FCriticalSection);
  FQueue.push_back(AText);
  WriteOut();
}

void TQueuePrintWriter::WriteOut() {
  if (FQueue.empty())
    return;
  QString failure;
  try {
    QFile file(FFilename);
    const QString dir = QFileInfo(FFilename).absolutePath();
    if (!file.exists() && !QDir().mkpath(dir)) {
      failure = QStringLiteral("Cannot create the folder ") + QDir::toNativeSeparators(dir);
    } else if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
      failure = file.errorString();
    } else {
      while (!FQueue.empty()) {
        // UTF-8, whatever the system's code page: a code page that lacks
        // a character of the user's folder or of a team's name would write
        // it as "?" and the line would no longer say what happened.
        const QByteArray bytes = FQueue.front().toUtf8();
        FQueue.pop_front();
        if (file.write(bytes) != bytes.size() || !file.flush()) {
          failure = file.errorString();
          break;
        }
      }
    }
  } catch (const std::exception &E) {
    failure = QString::fromLocal8Bit(E.what());
  } catch (...) {
    failure = QStringLiteral("Unexpected error.");
  }
  if (failure.isEmpty()) {
    FFailing = false;
    return;
  }
  // A log that cannot be written must never hurt its caller: the entries
  // still queued are dropped. The log itself cannot tell, so one line goes to
  // the system's message channel (standard error, the debugger's output on
  // Windows) each time writing starts to fail.
  FQueue.clear();
  if (!FFailing) {
    FFailing = true;
    qCWarning(LogWriterCategory).noquote() << "Cannot write the log file" << QDir::toNativeSeparators(FFilename)
                                           << "-" << failure << "- entries are lost until it can be written again.";
  }
}

// ---------------------------------------------------------------- registry

namespace {
struct TLoggerLibrary {
  std::mutex Lock;
  std::vector<std::pair<QString, std::unique_ptr<TLogger>>> Registry;
  QString LogFolder;
  // New loggers start with this level, so they let everything through until SetLevel is called.
  const TLevel *DefaultLevel = TLevel::ALL();

  TLoggerLibrary() {
    const QString roaming = Platform::RoamingAppDataDir();
    LogFolder = roaming.isEmpty() ? QDir::rootPath() + QStringLiteral("Logs") : roaming + QStringLiteral("/Logs");
  }
};

TLoggerLibrary &Library() {
  static TLoggerLibrary lib;
  return lib;
}
} // namespace

TLogger::TLogger(QString AName, const TLevel *ALevel) : FName(std::move(AName)), FLevel(ALevel) {}

TLogger *TLogger::GetInstance() { return GetInstance(QStringLiteral("ROOT")); }

TLogger *TLogger::GetInstance(const QMetaObject &AClass) { return GetInstance(QString::fromLatin1(AClass.className())); }

TLogger *TLogger::GetInstance(const QString &AName) {
  TLoggerLibrary &lib = Library();
  // Held from the search to the insertion, so two threads asking for the same new name cannot
  // create two loggers writing to one file.
  std::lock_guard g(lib.Lock);
  for (auto &[name, logger] : lib.Registry)
    if (name.compare(AName, Qt::CaseInsensitive) == 0)
      return logger.get();

  auto logger = std::make_unique<TLogger>(AName, lib.DefaultLevel);
  const QString date = TClock::Now().date().toString(QStringLiteral("yyyy-MM-dd"));
  // Names are matched ignoring case, so "root" is the root logger too.
  const bool root = AName.compare(QLatin1String("ROOT"), Qt::CaseInsensitive) == 0;
  // A logger named Net gets "Net-", the date and ".log"; the root logger gets just the date and
  // ".log". The date is read once, when the logger is made.
  const QString fileName = (root ? date : AName + QLatin1Char('-') + date) + QStringLiteral(".log");
  auto appender = std::make_shared<TFileAppender>(lib.LogFolder + QLatin1Char('/') + fileName);
  appender->SetName(fileName);
  appender->SetFormat(std::make_shared<TNormalFileFormat>());
  logger->AddAppender(appender);
  // Taken before the move empties the local pointer. The registry stores pointers to the loggers,
  // so their addresses stay valid when the vector grows.
  TLogger *result = logger.get();
  lib.Registry.emplace_back(AName, std::move(logger));
  return result;
}

const TLevel *TLogger::GetLevel() const { return FLevel.load(); }

void TLogger::SetLevel(const TLevel *ALevel) {
  // Null is ignored because IsGreaterOrEqual is false for a null threshold, which would silence
  // the logger altogether.
  if (ALevel)
    FLevel.store(ALevel);
}

void TLogger::Log(const TLoggingEvent *AEvent) noexcept {
  if (!AEvent || !AEvent->Level)
    return;
  try {
    if (!AEvent->Level->IsGreaterOrEqual(FLevel.load()))
      return;
    for (const auto &appender : FAppenders.Snapshot())
      appender->Append(AEvent);
  } catch (...) {
    // Logging never throws to its caller.
  }
}

void TLogger::Log(const TLevel *ALevel, const QString &AText) noexcept {
  try {
    // The event lives only for this call, so an appender must copy whatever it needs after Append
    // returns. A null ALevel is dropped by the other overload.
    TLoggingEvent event;
    event.Level = ALevel;
    event.Msg = AText;
    event.StartTime = TClock::Now();
    Log(&event);
  } catch (...) {
  }
}

QString TLogger::LogFolder() {
  TLoggerLibrary &lib = Library();
  std::lock_guard g(lib.Lock);
  return lib.LogFolder;
}

void TLogger::SetLogFolderForTesting(const QString &AFolder) {
  TLoggerLibrary &lib = Library();
  std::lock_guard g(lib.Lock);
  lib.LogFolder = AFolder;
}

void TLogger::ResetForTesting() {
  TLoggerLibrary &lib = Library();
  std::lock_guard g(lib.Lock);
  // Destroys the loggers, so pointers obtained from GetInstance before this call must not be used
  // again.
  lib.Registry.clear();
}
