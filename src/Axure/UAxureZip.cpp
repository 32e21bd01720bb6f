#include "UAxureZip.h"

#include "Platform.h"
#include "Tessel.Exceptions.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryFile>

#include <libdeflate.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// How many bytes of added content may wait to be packed and written before
// Add blocks. Bounds the memory whatever the prototype's size.
constexpr qint64 DefaultMaxPending = 24 * 1024 * 1024;
// Deflate level: zip's usual default, a fair trade of size and time.
constexpr int DeflateLevel = 6;
// A file of an unknown kind at least this large is tried on its first
// bytes; when they barely shrink, the file is stored.
constexpr qsizetype TrialMinimum = 64 * 1024;
constexpr qsizetype TrialBytes = 16 * 1024;
constexpr double TrialStoreRatio = 0.97;

constexpr quint32 Max32 = 0xFFFFFFFFu;
constexpr quint16 VersionMadeBy = (3 << 8) | 45; // Unix, zip 4.5
constexpr quint32 RegularFileAttributes = 0100644u << 16;

// Kinds whose data is compressed already: deflating them costs time and
// gains nothing.
bool IsCompressedKind(const QString &AName) {
  // Never destroyed: a capture thread may still be finishing its last file
  // while the process ends.
  static const QSet<QString> &kinds = *new QSet<QString>{
      QStringLiteral("png"),  QStringLiteral("jpg"),   QStringLiteral("jpeg"), QStringLiteral("gif"),
      QStringLiteral("webp"), QStringLiteral("avif"),  QStringLiteral("heic"), QStringLiteral("jxl"),
      QStringLiteral("woff"), QStringLiteral("woff2"), QStringLiteral("zip"),  QStringLiteral("gz"),
      QStringLiteral("tgz"),  QStringLiteral("bz2"),   QStringLiteral("xz"),   QStringLiteral("7z"),
      QStringLiteral("rar"),  QStringLiteral("mp4"),   QStringLiteral("m4v"),  QStringLiteral("mov"),
      QStringLiteral("webm"), QStringLiteral("mp3"),   QStringLiteral("m4a"),  QStringLiteral("aac"),
      QStringLiteral("ogg"),  QStringLiteral("oga"),   QStringLiteral("ogv"),  QStringLiteral("flac"),
  };
  const qsizetype slash = AName.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = AName.lastIndexOf(QLatin1Char('.'));
  if (dot < 0 || dot < slash)
    return false;
  return kinds.contains(AName.mid(dot + 1).toLower());
}

// One compressor per thread and level, kept for the thread's life.
struct TCompressor {
  libdeflate_compressor *Handle = nullptr;
  QByteArray Scratch;
  explicit TCompressor(int ALevel) : Handle(libdeflate_alloc_compressor(ALevel)) {
    if (!Handle)
      RaiseSystemError(QStringLiteral("Cannot start the compression."));
  }
  ~TCompressor() { libdeflate_free_compressor(Handle); }
  TCompressor(const TCompressor &) = delete;
  TCompressor &operator=(const TCompressor &) = delete;

  // Compresses into the thread's scratch buffer; returns the length.
  qsizetype Compress(const char *AData, qsizetype ALength) {
    const qsizetype bound =
        static_cast<qsizetype>(libdeflate_deflate_compress_bound(Handle, static_cast<size_t>(ALength)));
    if (Scratch.size() < bound)
      Scratch = QByteArray(bound, Qt::Uninitialized);
    const size_t written = libdeflate_deflate_compress(Handle, AData, static_cast<size_t>(ALength), Scratch.data(),
                                                       static_cast<size_t>(Scratch.size()));
    if (written == 0 && ALength > 0)
      RaiseSystemError(QStringLiteral("Cannot compress the data."));
    return static_cast<qsizetype>(written);
  }
};

// The compressors of a packing thread, kept by its thread function for the
// thread's life. Not thread_local objects: MinGW's runtime runs the
// destructors of those after the thread's storage is gone, and every packing
// thread then crashed on its way out. Other threads make one per use.
struct TCompressors {
  TCompressor Main{DeflateLevel};
  TCompressor Trial{1};
};
thread_local TCompressors *GCompressors = nullptr;

template <typename TUse> auto WithCompressor(bool ATrial, TUse AUse) {
  if (GCompressors)
    return AUse(ATrial ? GCompressors->Trial : GCompressors->Main);
  TCompressor own(ATrial ? 1 : DeflateLevel);
  return AUse(own);
}

void Put16(QByteArray &AOut, quint32 AValue) {
  AOut.append(static_cast<char>(AValue & 0xFF));
  AOut.append(static_cast<char>((AValue >> 8) & 0xFF));
}

void Put32(QByteArray &AOut, quint32 AValue) {
  Put16(AOut, AValue & 0xFFFF);
  Put16(AOut, AValue >> 16);
}

void Put64(QByteArray &AOut, quint64 AValue) {
  Put32(AOut, static_cast<quint32>(AValue & Max32));
  Put32(AOut, static_cast<quint32>(AValue >> 32));
}

// Date and time in the MS-DOS form of zip headers (local time, 2 s steps).
void DosDateTime(const QDateTime &ANow, quint16 &ADate, quint16 &ATime) {
  const QDate d = ANow.date();
  const QTime t = ANow.time();
  const int year = std::clamp(d.year(), 1980, 2107);
  ADate = static_cast<quint16>(((year - 1980) << 9) | (d.month() << 5) | d.day());
  ATime = static_cast<quint16>((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
}

// Writes all the bytes. A disk that fills up midway takes part of them
// without a word, and the file then reports only an unknown error; writing
// the rest makes the system refuse outright and say why ("No space left on
// device"), which is what the caller reports.
bool WriteAll(QFileDevice &AFile, const char *AData, qint64 ALength) {
  int refusals = 0;
  while (ALength > 0) {
    const qint64 n = AFile.write(AData, ALength);
    if (n > 0) {
      AData += n;
      ALength -= n;
      refusals = 0;
    } else if (++refusals == 2) {
      return false;
    }
  }
  return true;
}

// The same for the bytes the file still buffers.
bool FlushAll(QFileDevice &AFile) { return AFile.flush() || AFile.flush(); }

} // namespace

struct TAxureZip::TImpl {
  // An entry on its way from Add to the file.
  struct TJob {
    qint64 Seq = 0;
    int Slot = 0;
    QByteArray Name; // UTF-8
    QByteArray Content;
  };
  struct TPacked {
    int Slot = 0;
    QByteArray Name;
    TMethod Method = TMethod::Stored;
    quint32 Crc = 0;
    qint64 Size = 0;
    QByteArray Data; // what goes into the file
    qint64 Cost = 0; // bytes counted against the in-flight limit
    bool Failed = false;
  };
  // One entry of the directory, in the order names were first added.
  struct TEntry {
    QByteArray Name;
    TMethod Method = TMethod::Stored;
    quint32 Crc = 0;
    qint64 Size = 0;
    qint64 CompSize = 0;
    qint64 Offset = -1; // of its local header; -1 until written
    qint64 HeaderSize = 0;
  };

  QString FFileName;
  // A pointer: finishing frees it (and its handle) before the move.
  std::unique_ptr<QTemporaryFile> FFile = std::make_unique<QTemporaryFile>();
  quint16 FDosDate = 0;
  quint16 FDosTime = 0;
  std::vector<std::thread> FThreads;

  std::mutex FLock;
  std::condition_variable FWork;  // a job waits, or stop
  std::condition_variable FSpace; // in-flight bytes went down, or a failure
  std::deque<TJob> FJobs;
  std::map<qint64, TPacked> FReady; // packed, waiting for their turn to be written
  qint64 FNextSeq = 0;
  qint64 FNextWrite = 0;
  qint64 FInFlight = 0;
  qint64 FMaxPending = 0;
  bool FWriting = false;
  bool FStop = false;
  bool FFinished = false;
  QString FError;
  std::vector<TEntry> FEntries;
  std::vector<qint64> FLatestSeq; // per entry: the last Add of its name
  QHash<QByteArray, int> FSlots;
  qint64 FDeadBytes = 0; // written entries replaced later

  // The file is touched only by the one thread that holds the writer's turn
  // (FWriting), or by Finish once everything is written.
  qint64 FOffset = 0;

  void PackLoop();
  static TPacked Pack(TJob &AJob);
  void Write(TPacked &APacked);
  void WriteBytes(const char *AData, qint64 ALength);
  void Fail(const QString &AMessage) {
    if (FError.isEmpty())
      FError = AMessage;
    FSpace.notify_all();
  }
  void Compact();
  // Once everything is written: the directory, then the archive in place.
  qint64 Complete();
  QByteArray LocalHeader(const TPacked &APacked) const;
  QByteArray Directory(qint64 ADirectoryOffset) const;
};

TAxureZip::TMethod TAxureZip::MethodFor(const QString &AName, const QByteArray &AContent) {
  if (AContent.isEmpty() || IsCompressedKind(AName))
    return TMethod::Stored;
  if (AContent.size() >= TrialMinimum) {
    const qsizetype trial =
        WithCompressor(true, [&](TCompressor &ACompressor) { return ACompressor.Compress(AContent.constData(), TrialBytes); });
    if (static_cast<double>(trial) >= TrialStoreRatio * static_cast<double>(TrialBytes))
      return TMethod::Stored;
  }
  return TMethod::Deflated;
}

QByteArray TAxureZip::Deflate(const QByteArray &AContent) {
  return WithCompressor(false, [&](TCompressor &ACompressor) {
    const qsizetype n = ACompressor.Compress(AContent.constData(), AContent.size());
    // An exact copy: shrinking each worst-case buffer would leave holes in
    // the heap over a long capture.
    return QByteArray(ACompressor.Scratch.constData(), n);
  });
}

TAxureZip::TImpl::TPacked TAxureZip::TImpl::Pack(TJob &AJob) {
  TPacked packed;
  packed.Slot = AJob.Slot;
  packed.Name = std::move(AJob.Name);
  packed.Size = AJob.Content.size();
  packed.Cost = AJob.Content.size();
  packed.Crc =
      static_cast<quint32>(libdeflate_crc32(0, AJob.Content.constData(), static_cast<size_t>(AJob.Content.size())));
  packed.Method = MethodFor(QString::fromUtf8(packed.Name), AJob.Content);
  if (packed.Method == TMethod::Deflated) {
    QByteArray deflated = Deflate(AJob.Content);
    if (deflated.size() < AJob.Content.size()) {
      packed.Data = std::move(deflated);
      AJob.Content = QByteArray();
      return packed;
    }
    packed.Method = TMethod::Stored; // it did not shrink after all
  }
  packed.Data = std::move(AJob.Content); // shared with the caller's buffer: no copy
  return packed;
}

void TAxureZip::TImpl::PackLoop() {
  TCompressors compressors;
  GCompressors = &compressors;
  struct TForget {
    ~TForget() { GCompressors = nullptr; }
  } forget;
  std::unique_lock lock(FLock);
  for (;;) {
    FWork.wait(lock, [this] { return FStop || !FJobs.empty(); });
    if (FJobs.empty())
      return; // stopped and drained
    TJob job = std::move(FJobs.front());
    FJobs.pop_front();
    const qint64 seq = job.Seq;
    lock.unlock();
    TPacked packed;
    QString error;
    try {
      packed = Pack(job);
    } catch (const std::exception &e) {
      error = ExceptionMessage(e);
    }
    lock.lock();
    if (!error.isEmpty()) {
      packed.Failed = true;
      packed.Cost = job.Content.size();
      Fail(error);
    }
    FReady.emplace(seq, std::move(packed));
    if (FWriting)
      continue; // the thread writing now takes this one in its turn
    // Take the writer's turn and write whatever is next in order.
    FWriting = true;
    while (!FReady.empty() && FReady.begin()->first == FNextWrite) {
      TPacked next = std::move(FReady.begin()->second);
      FReady.erase(FReady.begin());
      const bool latest = FLatestSeq[static_cast<size_t>(next.Slot)] == FNextWrite;
      const bool write = latest && !next.Failed && FError.isEmpty();
      const qint64 oldOffset = FEntries[static_cast<size_t>(next.Slot)].Offset;
      const qint64 oldSize =
          FEntries[static_cast<size_t>(next.Slot)].HeaderSize + FEntries[static_cast<size_t>(next.Slot)].CompSize;
      lock.unlock();
      qint64 offset = -1;
      qint64 headerSize = 0;
      const qint64 compSize = next.Data.size();
      QString writeError;
      if (write) {
        try {
          offset = FOffset;
          const QByteArray header = LocalHeader(next);
          headerSize = header.size();
          WriteBytes(header.constData(), header.size());
          WriteBytes(next.Data.constData(), next.Data.size());
        } catch (const std::exception &e) {
          writeError = ExceptionMessage(e);
        }
      }
      const qint64 cost = next.Cost;
      next.Data = QByteArray(); // released before the lock is taken again
      lock.lock();
      if (!writeError.isEmpty()) {
        Fail(writeError);
      } else if (write) {
        TEntry &entry = FEntries[static_cast<size_t>(next.Slot)];
        if (oldOffset >= 0)
          FDeadBytes += oldSize;
        entry.Method = next.Method;
        entry.Crc = next.Crc;
        entry.Size = next.Size;
        entry.CompSize = compSize;
        entry.Offset = offset;
        entry.HeaderSize = headerSize;
      }
      ++FNextWrite;
      FInFlight -= cost;
      FSpace.notify_all();
    }
    FWriting = false;
    FSpace.notify_all();
  }
}

QByteArray TAxureZip::TImpl::LocalHeader(const TPacked &APacked) const {
  const auto compSize = static_cast<quint64>(APacked.Data.size());
  const auto size = static_cast<quint64>(APacked.Size);
  const bool zip64 = size >= Max32 || compSize >= Max32;
  bool utf8 = false;
  for (const char c : APacked.Name)
    utf8 = utf8 || static_cast<unsigned char>(c) >= 0x80;
  QByteArray out;
  out.reserve(30 + APacked.Name.size() + 20);
  Put32(out, 0x04034b50);
  Put16(out, zip64 ? 45 : 20);
  Put16(out, utf8 ? 0x0800 : 0);
  Put16(out, static_cast<quint32>(APacked.Method));
  Put16(out, FDosTime);
  Put16(out, FDosDate);
  Put32(out, APacked.Crc);
  Put32(out, zip64 ? Max32 : static_cast<quint32>(compSize));
  Put32(out, zip64 ? Max32 : static_cast<quint32>(size));
  Put16(out, static_cast<quint32>(APacked.Name.size()));
  Put16(out, zip64 ? 20 : 0);
  out += APacked.Name;
  if (zip64) {
    Put16(out, 0x0001);
    Put16(out, 16);
    Put64(out, size);
    Put64(out, compSize);
  }
  return out;
}

void TAxureZip::TImpl::WriteBytes(const char *AData, qint64 ALength) {
  if (!WriteAll(*FFile, AData, ALength))
    RaiseSystemError(QStringLiteral("Cannot write file \"") + FFileName + QStringLiteral("\". ") + FFile->errorString());
  FOffset += ALength;
}

// Moves the live entries down over the bytes of replaced ones.
void TAxureZip::TImpl::Compact() {
  std::vector<TEntry *> live;
  for (TEntry &entry : FEntries)
    if (entry.Offset >= 0)
      live.push_back(&entry);
  std::sort(live.begin(), live.end(), [](const TEntry *A, const TEntry *B) { return A->Offset < B->Offset; });
  if (!FlushAll(*FFile))
    RaiseSystemError(QStringLiteral("Cannot write file \"") + FFileName + QStringLiteral("\". ") + FFile->errorString());
  QByteArray chunk(1 << 20, Qt::Uninitialized);
  qint64 target = 0;
  for (TEntry *entry : live) {
    const qint64 length = entry->HeaderSize + entry->CompSize;
    if (entry->Offset != target) {
      for (qint64 done = 0; done < length;) {
        const qint64 n = std::min<qint64>(chunk.size(), length - done);
        if (!FFile->seek(entry->Offset + done) || FFile->read(chunk.data(), n) != n || !FFile->seek(target + done) ||
            !WriteAll(*FFile, chunk.constData(), n))
          RaiseSystemError(QStringLiteral("Cannot write file \"") + FFileName + QStringLiteral("\". ") +
                           FFile->errorString());
        done += n;
      }
      entry->Offset = target;
    }
    target += length;
  }
  if (!FFile->seek(target))
    RaiseSystemError(QStringLiteral("Cannot write file \"") + FFileName + QStringLiteral("\". ") + FFile->errorString());
  FOffset = target;
  FDeadBytes = 0;
}

QByteArray TAxureZip::TImpl::Directory(qint64 ADirectoryOffset) const {
  QByteArray out;
  quint64 count = 0;
  for (const TEntry &entry : FEntries) {
    if (entry.Offset < 0)
      continue; // every content of this name failed
    ++count;
    const auto size = static_cast<quint64>(entry.Size);
    const auto compSize = static_cast<quint64>(entry.CompSize);
    const auto offset = static_cast<quint64>(entry.Offset);
    QByteArray extra;
    if (size >= Max32)
      Put64(extra, size);
    if (compSize >= Max32)
      Put64(extra, compSize);
    if (offset >= Max32)
      Put64(extra, offset);
    if (!extra.isEmpty()) {
      QByteArray head;
      Put16(head, 0x0001);
      Put16(head, static_cast<quint32>(extra.size()));
      extra.prepend(head);
    }
    bool utf8 = false;
    for (const char c : entry.Name)
      utf8 = utf8 || static_cast<unsigned char>(c) >= 0x80;
    Put32(out, 0x02014b50);
    Put16(out, VersionMadeBy);
    Put16(out, extra.isEmpty() ? 20 : 45);
    Put16(out, utf8 ? 0x0800 : 0);
    Put16(out, static_cast<quint32>(entry.Method));
    Put16(out, FDosTime);
    Put16(out, FDosDate);
    Put32(out, entry.Crc);
    Put32(out, compSize >= Max32 ? Max32 : static_cast<quint32>(compSize));
    Put32(out, size >= Max32 ? Max32 : static_cast<quint32>(size));
    Put16(out, static_cast<quint32>(entry.Name.size()));
    Put16(out, static_cast<quint32>(extra.size()));
    Put16(out, 0); // comment
    Put16(out, 0); // disk
    Put16(out, 0); // internal attributes
    Put32(out, RegularFileAttributes);
    Put32(out, offset >= Max32 ? Max32 : static_cast<quint32>(offset));
    out += entry.Name;
    out += extra;
  }
  const auto directorySize = static_cast<quint64>(out.size());
  const auto directoryOffset = static_cast<quint64>(ADirectoryOffset);
  const bool zip64 = count >= 0xFFFF || directorySize >= Max32 || directoryOffset >= Max32;
  if (zip64) {
    const quint64 recordOffset = directoryOffset + directorySize;
    Put32(out, 0x06064b50);
    Put64(out, 44);
    Put16(out, VersionMadeBy);
    Put16(out, 45);
    Put32(out, 0);
    Put32(out, 0);
    Put64(out, count);
    Put64(out, count);
    Put64(out, directorySize);
    Put64(out, directoryOffset);
    Put32(out, 0x07064b50);
    Put32(out, 0);
    Put64(out, recordOffset);
    Put32(out, 1);
  }
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, zip64 ? 0xFFFF : static_cast<quint32>(count));
  Put16(out, zip64 ? 0xFFFF : static_cast<quint32>(count));
  Put32(out, zip64 ? Max32 : static_cast<quint32>(directorySize));
  Put32(out, zip64 ? Max32 : static_cast<quint32>(directoryOffset));
  Put16(out, 0); // comment
  return out;
}

TAxureZip::TAxureZip(const QString &AFileName, int AThreads, qint64 AMaxPending) : FImpl(std::make_unique<TImpl>()) {
  FImpl->FFileName = AFileName;
  FImpl->FMaxPending = AMaxPending > 0 ? AMaxPending : DefaultMaxPending;
  DosDateTime(QDateTime::currentDateTime(), FImpl->FDosDate, FImpl->FDosTime);
  FImpl->FFile->setFileTemplate(AFileName + QStringLiteral(".XXXXXX"));
  if (!FImpl->FFile->open())
    RaiseSystemError(QStringLiteral("Cannot write file \"") + AFileName + QStringLiteral("\". ") +
                     FImpl->FFile->errorString());
  int threads = AThreads > 0 ? AThreads : static_cast<int>(std::thread::hardware_concurrency());
  threads = std::clamp(threads, 1, 16);
  for (int i = 0; i < threads; ++i)
    FImpl->FThreads.emplace_back([impl = FImpl.get()] { impl->PackLoop(); });
}

TAxureZip::~TAxureZip() {
  {
    std::lock_guard guard(FImpl->FLock);
    FImpl->FJobs.clear();
    FImpl->FStop = true;
    FImpl->FWork.notify_all();
  }
  for (std::thread &thread : FImpl->FThreads)
    thread.join();
  // QTemporaryFile removes the unfinished file.
}

void TAxureZip::Add(const QString &AName, QByteArray AContent) {
  TImpl &d = *FImpl;
  std::unique_lock lock(d.FLock);
  if (d.FFinished)
    RaiseSystemError(QStringLiteral("The archive is closed."));
  const qint64 cost = AContent.size();
  d.FSpace.wait(lock, [&] { return d.FInFlight == 0 || d.FInFlight + cost <= d.FMaxPending || !d.FError.isEmpty(); });
  if (!d.FError.isEmpty())
    throw EArchiveError(d.FError);
  TImpl::TJob job;
  job.Seq = d.FNextSeq++;
  job.Name = AName.toUtf8();
  job.Content = std::move(AContent);
  const auto found = d.FSlots.constFind(job.Name);
  if (found != d.FSlots.constEnd()) {
    job.Slot = found.value();
  } else {
    job.Slot = static_cast<int>(d.FEntries.size());
    d.FSlots.insert(job.Name, job.Slot);
    TImpl::TEntry entry;
    entry.Name = job.Name;
    d.FEntries.push_back(entry);
    d.FLatestSeq.push_back(-1);
  }
  d.FLatestSeq[static_cast<size_t>(job.Slot)] = job.Seq;
  d.FInFlight += cost;
  d.FJobs.push_back(std::move(job));
  d.FWork.notify_one();
}

qint64 TAxureZip::Finish() {
  TImpl &d = *FImpl;
  {
    std::unique_lock lock(d.FLock);
    if (d.FFinished)
      RaiseSystemError(QStringLiteral("The archive is closed."));
    d.FFinished = true;
    d.FSpace.wait(lock, [&] { return (d.FNextWrite == d.FNextSeq && !d.FWriting) || !d.FError.isEmpty(); });
    if (!d.FError.isEmpty())
      throw EArchiveError(d.FError);
    d.FStop = true;
    d.FWork.notify_all();
  }
  for (std::thread &thread : d.FThreads)
    thread.join();
  d.FThreads.clear();

  try {
    return d.Complete();
  } catch (const EArchiveError &) {
    throw;
  } catch (const std::exception &e) {
    throw EArchiveError(ExceptionMessage(e));
  }
}

qint64 TAxureZip::TImpl::Complete() {
  if (FDeadBytes > 0)
    Compact();
  const QByteArray directory = Directory(FOffset);
  WriteBytes(directory.constData(), directory.size());
  const qint64 total = FOffset;
  if (!FlushAll(*FFile) || !FFile->resize(total) || !FFile->flush())
    RaiseSystemError(QStringLiteral("Cannot write file \"") + FFileName + QStringLiteral("\". ") + FFile->errorString());
  const QString temporary = FFile->fileName();
  // A temporary file keeps its handle open after close(), and Windows moves
  // no file that is open: the handle goes with the object, the file stays.
  FFile->setAutoRemove(false);
  FFile.reset();
  QString reason;
  if (!Platform::ReplaceFile(temporary, FFileName, reason)) {
    QFile::remove(temporary);
    RaiseSystemError(QStringLiteral("Cannot write file \"") + FFileName + QStringLiteral("\". ") + reason);
  }
  return total;
}
