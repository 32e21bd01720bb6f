// A small logging library: named loggers with a level threshold and a list
// of appenders; the file appender writes one line per entry into a daily
// file through a lock-protected queue. Logging never throws to its caller.
#pragma once

#include <QDateTime>
#include <QMetaObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <exception>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class TLevel {
public:
  TLevel(int AValue, QString AName);
  bool Equal(const TLevel *AOther) const { return AOther && AOther->FLevelValue == FLevelValue; }
  bool IsGreaterOrEqual(const TLevel *AOther) const { return AOther && FLevelValue >= AOther->FLevelValue; }
  int IntValue() const { return FLevelValue; }
  const QString &ToString() const { return FName; }

  // The eight levels; they live for the whole process.
  static const TLevel *OFF();
  static const TLevel *Fatal();
  static const TLevel *Error();
  static const TLevel *Warn();
  static const TLevel *Info();
  static const TLevel *Debug();
  static const TLevel *Trace();
  static const TLevel *ALL();

private:
  int FLevelValue;
  QString FName;
};

struct TLoggingEvent {
  const TLevel *Level = nullptr; // not owned
  QString Msg;
  QDateTime StartTime;
  const std::exception *E = nullptr; // unused by the formats here
  std::int32_t PID = 0;
};

class ILoggingFormat {
public:
  virtual ~ILoggingFormat() = default;
  virtual QString Format(const TLoggingEvent *AEvent) = 0;
  virtual QString GetHeader() = 0;
  virtual QString GetFooter() = 0;
};
using ILoggingFormatPtr = std::shared_ptr<ILoggingFormat>;

class TLoggingFormat : public ILoggingFormat {
public:
  QString GetHeader() override { return {}; }
  QString GetFooter() override { return {}; }
};

// "2019-10-18 01:17:25 Info: application start."
class TNormalFileFormat : public TLoggingFormat {
public:
  QString Format(const TLoggingEvent *AEvent) override;
};

class IAppender {
public:
  virtual ~IAppender() = default;
  virtual void Append(const TLoggingEvent *AEvent) = 0;
  virtual QString GetName() const = 0;
  virtual void SetName(const QString &AName) = 0;
  virtual void SetFormat(ILoggingFormatPtr AFormat) = 0;
  virtual ILoggingFormatPtr GetFormat() const = 0;
};
using IAppenderPtr = std::shared_ptr<IAppender>;

class TAppender : public IAppender {
public:
  void Append(const TLoggingEvent *AEvent) override { DoAppend(AEvent); }
  QString GetName() const override;
  void SetName(const QString &AName) override;
  void SetFormat(ILoggingFormatPtr AFormat) override;
  ILoggingFormatPtr GetFormat() const override;

protected:
  virtual void DoAppend(const TLoggingEvent *AEvent) = 0;

private:
  mutable std::mutex FLock;
  QString FName;
  ILoggingFormatPtr FFormat;
};

class TAbstractPrintWriter {
public:
  virtual ~TAbstractPrintWriter() = default;
  void Print(const QString &AText) { DoPrint(AText); }
  void Println(const QString &AText) { Print(AText + QStringLiteral("\r\n")); }

protected:
  virtual void DoPrint(const QString &AText) = 0;
};

// Queues a text, then writes out the whole queue while holding the lock, so
// each entry is on disk when the call returns and lines never interleave.
class TQueuePrintWriter : public TAbstractPrintWriter {
public:
  explicit TQueuePrintWriter(QString AFilename);
  ~TQueuePrintWriter() override;
  void Flush();

protected:
  void DoPrint(const QString &AText) override;

private:
  void WriteOut(); // caller holds FCriticalSection
  std::mutex FCriticalSection;
  std::deque<QString> FQueue;
  QString FFilename;
  bool FFailing = false; // the last write-out failed (and said so)
};

class TFileAppender : public TAppender {
public:
  explicit TFileAppender(QString AFilename);
  const QString &Filename() const { return FFilename; }

protected:
  void DoAppend(const TLoggingEvent *AEvent) override;
  virtual std::unique_ptr<TAbstractPrintWriter> CreatePrintWriter();

private:
  QString FFilename;
  std::unique_ptr<TAbstractPrintWriter> FPrintWriter;
};

class TAppendersCollection {
public:
  void Add(const IAppenderPtr &AAppender);
  IAppenderPtr FindByName(const QString &AName) const;
  void Delete(const QString &AName);
  void Clear();
  int Count() const;
  IAppenderPtr Get(int AIndex) const;
  void Set(int AIndex, const IAppenderPtr &AAppender);
  std::vector<IAppenderPtr> Snapshot() const;

private:
  mutable std::mutex FLock;
  std::vector<IAppenderPtr> FItems;
};

class TLogger {
public:
  // The root logger, named "ROOT".
  static TLogger *GetInstance();
  // The logger of that name (letter case ignored), created on first request.
  static TLogger *GetInstance(const QString &AName);
  static TLogger *GetInstance(const QMetaObject &AClass);

  const QString &GetName() const { return FName; }
  const TLevel *GetLevel() const;
  void SetLevel(const TLevel *ALevel);

  void AddAppender(const IAppenderPtr &AAppender) { FAppenders.Add(AAppender); }
  void RemoveAppender(const QString &AName) { FAppenders.Delete(AName); }
  void RemoveAllAppenders() { FAppenders.Clear(); }
  IAppenderPtr GetAppender(const QString &AName) const { return FAppenders.FindByName(AName); }
  const TAppendersCollection &GetAllAppenders() const { return FAppenders; }

  void Log(const TLoggingEvent *AEvent) noexcept;
  void Log(const TLevel *ALevel, const QString &AText) noexcept;
  void Fatal(const QString &AText) noexcept { Log(TLevel::Fatal(), AText); }
  void Error(const QString &AText) noexcept { Log(TLevel::Error(), AText); }
  void Warn(const QString &AText) noexcept { Log(TLevel::Warn(), AText); }
  void Info(const QString &AText) noexcept { Log(TLevel::Info(), AText); }
  void Debug(const QString &AText) noexcept { Log(TLevel::Debug(), AText); }
  void Trace(const QString &AText) noexcept { Log(TLevel::Trace(), AText); }

  // The folder of the log files: "Logs" beside the program's data folder.
  static QString LogFolder();
  // Tests point the library at a folder of their own; loggers created
  // afterwards write there.
  static void SetLogFolderForTesting(const QString &AFolder);
  // Forgets every logger (tests only): the next GetInstance creates anew.
  static void ResetForTesting();

  TLogger(QString AName, const TLevel *ALevel);

private:
  QString FName;
  std::atomic<const TLevel *> FLevel;
  TAppendersCollection FAppenders;
};

// Shorthand for the root logger, used by every part of the program.
inline TLogger *RootLogger() { return TLogger::GetInstance(); }
