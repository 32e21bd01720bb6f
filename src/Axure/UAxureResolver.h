// Lists the files of an Axure preview that one file refers to. It does not
// fetch anything: the capture worker hands it each non-image file's address
// and text and queues the addresses it returns.
//
// These are small hand-written scanners tuned to the files Axure generates,
// not HTML or CSS parsers; odd input yields fewer or odd candidates, never an
// error.
#pragma once

#include <QString>

#include <memory>
#include <vector>

enum class TStatus {
  tsNone,
  tsDownloading,
  tsDownloadSuccess,
  tsDownloadFail,
  tsResolved,
  tsUploading,
  tsUpLoadSuccess,
  tsUPLoadFail,
  tsOver,
};

class TTask;
using TTaskPtr = std::shared_ptr<TTask>;
using TTaskList = std::vector<TTaskPtr>;

// One file address. A task keeps the task of the file it was found in alive,
// so a list of tasks owns everything it refers to.
class TTask {
public:
  explicit TTask(QString AURL, TTaskPtr AParentSource = nullptr)
      : FURL(std::move(AURL)), FParentSource(std::move(AParentSource)) {}

  const QString &URL() const { return FURL; }
  void SetURL(const QString &AValue) { FURL = AValue; }
  TTask *ParentSource() const { return FParentSource.get(); }
  TStatus Status() const { return FStatus; }
  void SetStatus(TStatus AValue) { FStatus = AValue; }
  bool IsFreeStatus() const { return FStatus == TStatus::tsNone; }

private:
  QString FURL;
  TTaskPtr FParentSource;
  TStatus FStatus = TStatus::tsNone;
};

class TAxureResolver {
public:
  TAxureResolver();

  const QString &AppPath() const { return FAppPath; }
  const QString &RootLocalPath() const { return FRootLocalPath; }
  void SetRootLocalPath(const QString &AValue) { FRootLocalPath = AValue; }
  // The preview root without a trailing slash, e.g. "http://127.0.0.1:32767".
  const QString &RootAddress() const { return FRootAddress; }
  void SetRootAddress(const QString &AValue) { FRootAddress = AValue; }

  // Appends one task per reference found in AContent (the text of the file
  // at URL), in order of appearance, duplicates included. Addresses that
  // name another host ("http://", "https://") are skipped. Nothing happens
  // when AList is null.
  void Resolve(const QString &URL, const QString &AContent, TTaskList *AList) const;

  QString GetLocalFilename(const QString &AURL) const;
  int ResolveInit(const QString &AServerAddress, const QString &ALocalRootPath);
  bool FindProccess() const { return true; }

  // Building blocks, public so they can be checked on their own.
  // The part of AURL before its (ALevel + 1)-th "/" from the end; empty when
  // there are fewer.
  static QString ParentPath(const QString &AURL, int ALevel);
  // True when AText contains one of ".js", ".css", ".html", ".jpg", ".png",
  // ".gif", ".svg" (a plain, case-sensitive substring test).
  static bool HasResourceExtension(const QString &AText);

private:
  QString FAppPath;
  QString FRootLocalPath;
  QString FRootAddress;
};
