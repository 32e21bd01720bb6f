/*
 * Turns added files into deflated zip entries and writes the finished archive to disk in one pass.
 * In background mode Add fills a bounded queue and CompressLoop empties it. Without a thread, Add
 * compresses at once. Either way AddNow deflates the bytes and registers an EntrySource callback,
 * which libzip calls for the data when CloseArchive runs. SaveToFile must come last: it drains the
 * queue, closes the archive and copies FBuffer to the file. Failures on the thread travel as text
 * in FError and are raised again by Drain.
 */
#include "UAxureZip.h"

#include "Tessel.Exceptions.h"

#include <QDateTime>
#include <QSaveFile>

#include <zip.h>
#include <zlib.h>

#include <cstring>
#include <ctime>

namespace {

// One entry's compressed bytes, offered to libzip as data that is already
// deflated, so libzip copies them as they are. They are dropped once libzip
// has read them; the numbers stay for the directory.
struct TDeflatedEntry {
  QByteArray Data;
  zip_uint64_t Size = 0;
  zip_uint64_t CompSize = 0;
  zip_uint32_t Crc = 0;
  time_t MTime = 0;
  qsizetype Position = 0;
  bool Consumed = false;
  zip_error_t Error;
};

// Answers libzip's requests for one entry. AUser is the TDeflatedEntry made in AddNow, and what
// AData points to depends on the command.
zip_int64_t EntrySource(void *AUser, void *AData, zip_uint64_t ALength, zip_source_cmd_t ACommand) {
  auto *entry = static_cast<TDeflatedEntry *>(AUser);
  switch (ACommand) {
  case ZIP_SOURCE_OPEN:
    // Closing has already dropped the bytes, so a second open must fail; otherwise it would
    // deliver nothing while the stat still promises CompSize bytes.
    if (entry->Consumed) {
      zip_error_set(&entry->Error, ZIP_ER_OPEN, 0);
      return -1;
    }
    entry->Position = 0;
    return 0;
  case ZIP_SOURCE_READ: {
    const qsizetype left = entry->Data.size() - entry->Position;
    // Never hands out more than is left. With 10 bytes and requests of 4, the reads return 4, 4, 2
    // and then 0, which libzip takes as the end of the data.
    const qsizetype n = static_cast<qsizetype>(std::min<zip_uint64_t>(ALength, static_cast<zip_uint64_t>(left)));
    if (n > 0)
      std::memcpy(AData, entry->Data.constData() + entry->Position, static_cast<size_t>(n));
    entry->Position += n;
    return n;
  }
  case ZIP_SOURCE_CLOSE:
    // libzip reads an entry once, while it writes the archive.
    entry->Data = QByteArray();
    entry->Consumed = true;
    return 0;
  case ZIP_SOURCE_STAT: {
    auto *st = static_cast<zip_stat_t *>(AData);
    zip_stat_init(st);
    st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_MTIME | ZIP_STAT_ENCRYPTION_METHOD;
    // Size and Crc describe the original content, CompSize the deflated bytes that the reads
    // deliver.
    st->size = entry->Size;
    st->comp_size = entry->CompSize;
    st->comp_method = ZIP_CM_DEFLATE;
    st->crc = entry->Crc;
    st->mtime = entry->MTime;
    st->encryption_method = ZIP_EM_NONE;
    return sizeof(zip_stat_t);
  }
  case ZIP_SOURCE_ERROR:
    return zip_error_to_data(&entry->Error, AData, ALength);
  case ZIP_SOURCE_FREE:
    // The source owns the entry once it has been created, so the entry is deleted here and nowhere
    // else after that point.
    zip_error_fini(&entry->Error);
    delete entry;
    return 0;
  case ZIP_SOURCE_SUPPORTS:
    return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
                                          ZIP_SOURCE_FREE, -1);
  default:
    zip_error_set(&entry->Error, ZIP_ER_OPNOTSUPP, 0);
    return -1;
  }
}

QString ZipErrorText(zip_error_t *AError) { return QString::fromUtf8(zip_error_strerror(AError)); }

// How many bytes may wait for compression before Add blocks.
constexpr qint64 MaxQueuedBytes = 8 * 1024 * 1024;

// The archive of no entries: only the end-of-directory record. libzip writes
// no bytes at all for it.
const char EmptyArchive[22] = {'P', 'K', 5, 6};

} // namespace

TAxureZip::TAxureZip(bool ABackground) {
  zip_error_t error;
  zip_error_init(&error);
  FBuffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!FBuffer) {
    const QString text = ZipErrorText(&error);
    zip_error_fini(&error);
    RaiseSystemError(QStringLiteral("Cannot create the archive: ") + text);
  }
  FArchive = zip_open_from_source(FBuffer, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!FArchive) {
    const QString text = ZipErrorText(&error);
    zip_error_fini(&error);
    // A constructor that raises gets no destructor call, so the buffer has to be freed by hand.
    zip_source_free(FBuffer);
    FBuffer = nullptr;
    RaiseSystemError(QStringLiteral("Cannot create the archive: ") + text);
  }
  zip_error_fini(&error);
  // The bytes must outlive zip_close.
  zip_source_keep(FBuffer);
  if (ABackground)
    FThread = std::thread([this] { CompressLoop(); });
}

TAxureZip::~TAxureZip() {
  {
    // FCloseOnStop is not set here, so unless Drain ran before, the thread ends after its current
    // entry without laying out an archive nobody wants.
    std::lock_guard guard(FLock);
    FQueue.clear();
    FStop = true;
    FCond.notify_all();
  }
  if (FThread.joinable())
    FThread.join();
  // Still set when the archive was never closed. Discarding it drops its entries and its own
  // reference to FBuffer; the reference kept by the constructor is released separately below.
  if (FArchive)
    zip_discard(FArchive);
  if (FBuffer)
    zip_source_free(FBuffer);
}

namespace {

// One compressor per thread, reset for each entry: setting one up costs
// about 300 KB of zeroed tables, which adds up over thousands of files.
struct TDeflater {
  z_stream Stream{};
  bool Ready = false;
  QByteArray Scratch;

  ~TDeflater() {
    if (Ready)
      deflateEnd(&Stream);
  }
  z_stream &Get() {
    if (!Ready) {
      // Negative window bits select raw Deflate without the zlib header and checksum, the form a
      // zip entry holds.
      if (deflateInit2(&Stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        RaiseSystemError(QStringLiteral("Cannot start the compression."));
      Ready = true;
    } else {
      // Keeps the allocated tables but clears the stream's counters, so total_out starts at zero
      // for each entry.
      deflateReset(&Stream);
    }
    return Stream;
  }
};

} // namespace

QByteArray TAxureZip::Deflate(const QByteArray &AContent) {
  thread_local TDeflater deflater;
  z_stream &stream = deflater.Get();
  // Compress into a scratch buffer kept by the thread, then copy the exact
  // result: shrinking each worst-case buffer in place would leave the heap
  // full of holes over a long capture.
  QByteArray &scratch = deflater.Scratch;
  // With room for the worst case, one deflate call with Z_FINISH is expected to complete the
  // stream, so there is no output loop and any result but Z_STREAM_END is an error.
  const qsizetype bound = static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(AContent.size())));
  if (scratch.size() < bound)
    scratch = QByteArray(bound, Qt::Uninitialized);
  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(AContent.constData()));
  stream.avail_in = static_cast<uInt>(AContent.size());
  stream.next_out = reinterpret_cast<Bytef *>(scratch.data());
  stream.avail_out = static_cast<uInt>(scratch.size());
  const int result = deflate(&stream, Z_FINISH);
  const qsizetype written = static_cast<qsizetype>(stream.total_out);
  if (result != Z_STREAM_END)
    RaiseSystemError(QStringLiteral("Cannot compress the data."));
  return QByteArray(scratch.constData(), written);
}

void TAxureZip::Add(const QString &AName, const QByteArray &AContent) {
  if (!FThread.joinable()) {
    AddNow(AName, AContent);
    return;
  }
  std::unique_lock lock(FLock);
  if (FStop)
    RaiseSystemError(QStringLiteral("The archive is closed."));
  // The limit is tested before the new entry is counted, so one entry may overshoot it: with 7 MiB
  // queued, a 20 MiB entry is accepted, and the next Add waits until less than 8 MiB is left. A
  // stored error also ends the wait.
  FCond.wait(lock, [this] { return FQueuedBytes < MaxQueuedBytes || !FError.isEmpty(); });
  if (!FError.isEmpty())
    return; // reported by SaveToFile
  FQueue.emplace_back(AName, AContent);
  FQueuedBytes += AContent.size();
  FCond.notify_all();
}

void TAxureZip::CompressLoop() {
  for (;;) {
    std::pair<QString, QByteArray> item;
    {
      std::unique_lock lock(FLock);
      FCond.wait(lock, [this] { return FStop || !FQueue.empty(); });
      if (FQueue.empty())
        break; // stopped and drained
      // The entry is taken out under the lock but compressed outside it, so Add can queue more
      // meanwhile.
      item = std::move(FQueue.front());
      FQueue.pop_front();
    }
    QString error;
    // An exception leaving the thread's function would end the whole program, so its text is kept
    // instead.
    try {
      AddNow(item.first, item.second);
    } catch (const std::exception &e) {
      error = ExceptionMessage(e);
    }
    std::lock_guard guard(FLock);
    // Subtracted after compression, so the entry being worked on still counts towards the limit.
    FQueuedBytes -= item.second.size();
    if (!error.isEmpty() && FError.isEmpty())
      FError = error;
    FCond.notify_all();
  }
  // The archive is laid out on this thread too: the memory of each entry,
  // freed while it is copied, then goes straight to the growing archive
  // (the allocator keeps a heap per thread and would not share it).
  std::unique_lock lock(FLock);
  // After a failure the archive stays open, and the destructor discards it.
  if (!FCloseOnStop || !FError.isEmpty())
    return;
  lock.unlock();
  QString error;
  try {
    CloseArchive();
  } catch (const std::exception &e) {
    error = ExceptionMessage(e);
  }
  lock.lock();
  if (!error.isEmpty())
    FError = error;
}

void TAxureZip::CloseArchive() {
  if (!FArchive)
    RaiseSystemError(QStringLiteral("The archive is closed."));
  if (zip_close(FArchive) < 0) {
    // The text belongs to the archive, so it is copied before the discard. A failed zip_close
    // leaves the archive allocated; a successful one frees it.
    const QString text = QString::fromUtf8(zip_strerror(FArchive));
    zip_discard(FArchive);
    FArchive = nullptr;
    RaiseSystemError(QStringLiteral("Cannot build the archive: ") + text);
  }
  FArchive = nullptr;
}

void TAxureZip::Drain() {
  {
    std::lock_guard guard(FLock);
    FCloseOnStop = true;
    FStop = true;
    FCond.notify_all();
  }
  if (FThread.joinable())
    FThread.join();
  std::lock_guard guard(FLock);
  if (!FError.isEmpty())
    RaiseSystemError(FError);
}

void TAxureZip::AddNow(const QString &AName, const QByteArray &AContent) {
  if (!FArchive)
    RaiseSystemError(QStringLiteral("The archive is closed."));
  auto *entry = new TDeflatedEntry;
  zip_error_init(&entry->Error);
  entry->Data = Deflate(AContent);
  entry->Size = static_cast<zip_uint64_t>(AContent.size());
  entry->CompSize = static_cast<zip_uint64_t>(entry->Data.size());
  entry->Crc = static_cast<zip_uint32_t>(crc32_z(0, reinterpret_cast<const Bytef *>(AContent.constData()), static_cast<size_t>(AContent.size())));
  entry->MTime = static_cast<time_t>(QDateTime::currentSecsSinceEpoch());

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t *source = zip_source_function_create(EntrySource, entry, &error);
  if (!source) {
    const QString text = ZipErrorText(&error);
    zip_error_fini(&error);
    // No source took the entry over, so it is still ours to free.
    zip_error_fini(&entry->Error);
    delete entry;
    RaiseSystemError(QStringLiteral("Cannot add \"") + AName + QStringLiteral("\" to the archive: ") + text);
  }
  zip_error_fini(&error);
  const QByteArray name = AName.toUtf8();
  if (zip_file_add(FArchive, name.constData(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
    zip_source_free(source); // frees the entry as well
    RaiseSystemError(QStringLiteral("Cannot add \"") + AName + QStringLiteral("\" to the archive: ") +
                     QString::fromUtf8(zip_strerror(FArchive)));
  }
}

qint64 TAxureZip::SaveToFile(const QString &AFileName) {
  // Read before Drain, which joins the thread and makes joinable false. Asked afterwards, it would
  // lead to closing the archive twice, which raises.
  const bool background = FThread.joinable();
  Drain();
  if (!background)
    CloseArchive();

  // Raising before commit discards the temporary file, so an existing file of that name keeps its
  // content.
  QSaveFile file(AFileName);
  if (!file.open(QIODevice::WriteOnly))
    RaiseSystemError(QStringLiteral("Cannot write file \"") + AFileName + QStringLiteral("\". ") + file.errorString());
  qint64 total = 0;
  if (zip_source_open(FBuffer) < 0)
    RaiseSystemError(QStringLiteral("Cannot read the archive: ") + ZipErrorText(zip_source_error(FBuffer)));
  QByteArray chunk(1 << 20, Qt::Uninitialized);
  for (;;) {
    const zip_int64_t n = zip_source_read(FBuffer, chunk.data(), static_cast<zip_uint64_t>(chunk.size()));
    if (n < 0) {
      zip_source_close(FBuffer);
      RaiseSystemError(QStringLiteral("Cannot read the archive: ") + ZipErrorText(zip_source_error(FBuffer)));
    }
    if (n == 0)
      break;
    if (file.write(chunk.constData(), n) != n) {
      zip_source_close(FBuffer);
      RaiseSystemError(QStringLiteral("Cannot write file \"") + AFileName + QStringLiteral("\". ") + file.errorString());
    }
    total += n;
  }
  zip_source_close(FBuffer);
  if (total == 0) {
    file.write(EmptyArchive, sizeof EmptyArchive);
    total = sizeof EmptyArchive;
  }
  // Also fails when an earlier write failed, which covers the unchecked write of the empty
  // archive.
  if (!file.commit())
    RaiseSystemError(QStringLiteral("Cannot write file \"") + AFileName + QStringLiteral("\". ") + file.errorString());
  return total;
}
