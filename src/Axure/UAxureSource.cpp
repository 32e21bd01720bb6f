/*
 * Turns an Axure export on disk into something the capture can fetch over HTTP. A zip is mapped
 * into memory, its central directory is listed and checked, the export's place in it is found, and
 * its entries are unpacked into a temporary folder; a plain folder is checked and used where it
 * lies. Either way a local server is then started on the folder, with a module loaded at run time.
 * Problems with the source itself raise EAxureSourceError, other failures go through
 * RaiseSystemError. The server must stop before the temporary folder is removed.
 */
#include "UAxureSource.h"

#include "BrioConfig.h"
#include "NotifyServerModule.h"
#include "Platform.h"
#include "Tessel.Logger.h"
#include "ULanguageManager.h"

#include <QCoreApplication>
#include <QLibrary>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

#include <libdeflate.h>


namespace {

const QString DocumentFile = QStringLiteral("data/document.js");

QString DisplayName(const QString &APath) { return QDir::toNativeSeparators(QFileInfo(APath).absoluteFilePath()); }

// ---------------------------------------------------------------------------
// The zip
//
// Read here rather than through a zip library: the one at hand brings a
// cipher library with it that the program would load at every start. Only
// what exports are packed with is read: stored and Deflate entries, Zip64
// sizes; encrypted entries are refused.

// Whether the entry names a place inside the folder it is unpacked to: a
// relative name of plain segments, no drive, no "\" (a separator on
// Windows), no "..".
bool IsInsideName(const QString &AName) {
  // An empty name is refused here as well. The colon test covers drive prefixes such as "C:".
  if (AName.isEmpty() || AName.startsWith(QLatin1Char('/')) || AName.contains(QLatin1Char('\\')) ||
      AName.contains(QLatin1Char(':')) || AName.contains(QChar(0)))
    return false;
  // Empty parts are skipped so that a folder entry such as "data/" passes despite its trailing
  // slash. "a/../b" is refused even though it would end up inside the folder.
  for (const QString &part : AName.split(QLatin1Char('/'), Qt::SkipEmptyParts))
    if (part == QStringLiteral("..") || part == QStringLiteral("."))
      return false;
  return true;
}

// Being noreturn, it lets the readers below raise in the middle of a method without a return value
// to follow.
[[noreturn]] void RaiseDamaged(const QString &APath, const QString &AReason) {
  throw EAxureSourceError(TOrcaMessageID::msgSourceDamagedZip, {DisplayName(APath)},
                          QStringLiteral("The zip file cannot be read: ") + AReason);
}

// One record of the central directory. Sizes and offset are 64-bit because ReadZip64 may replace
// the 32-bit values first stored in them.
struct TZipEntry {
  QString Name;
  bool IsFolder = false;
  quint16 Method = 0;
  quint32 Crc = 0;
  quint64 PackedSize = 0;
  quint64 Size = 0;
  quint64 LocalOffset = 0;
};

// The zip's file mapped into memory, with bounds-checked little-endian reads.
class TZipReader {
public:
  explicit TZipReader(const QString &APath) : FPath(APath), FFile(APath) {
    if (!FFile.open(QIODevice::ReadOnly))
      RaiseDamaged(APath, FFile.errorString());
    FSize = static_cast<quint64>(FFile.size());
    // A file of zero bytes cannot be mapped, so it takes the same error path as a failed map. The
    // mapping belongs to FFile, so FData is valid only as long as this reader lives.
    FData = FSize > 0 ? FFile.map(0, FFile.size()) : nullptr;
    if (!FData)
      RaiseDamaged(APath, QStringLiteral("empty or unreadable file"));
  }

  std::vector<TZipEntry> List(const AxureSource::TZipLimits &ALimits) {
    // The end record, within the last 64 KiB and its own 22 bytes.
    if (FSize < 22)
      RaiseDamaged(FPath, QStringLiteral("too short"));
    qint64 end = -1;
    // The archive comment after the end record holds at most 65535 bytes, which bounds the search.
    // A file of 100000 bytes is searched from offset 99978 down to 34443; a file shorter than
    // 65557 bytes is searched down to 0.
    const quint64 lowest = FSize > 22 + 65535 ? FSize - 22 - 65535 : 0;
    // Searches backwards, so the signature nearest the end of the file wins. The start is one too
    // high because the condition lowers it before the body runs; this also lets the unsigned
    // counter reach 0 without wrapping.
    for (quint64 at = FSize - 22 + 1; at-- > lowest;)
      if (U32(at) == 0x06054b50) {
        end = static_cast<qint64>(at);
        break;
      }
    if (end < 0)
      RaiseDamaged(FPath, QStringLiteral("no end of central directory"));
    quint64 count = U16(end + 10);
    quint64 directorySize = U32(end + 12);
    quint64 directory = U32(end + 16);
    // A field with all bits set means the real value did not fit and stands in the Zip64 record.
    // One such field is enough to take all three values from there.
    if (count == 0xFFFF || directory == 0xFFFFFFFF || directorySize == 0xFFFFFFFF) {
      // The Zip64 end record, found through its locator just before.
      if (end < 20 || U32(end - 20) != 0x07064b50)
        RaiseDamaged(FPath, QStringLiteral("no Zip64 locator"));
      // The locator is 20 bytes long and holds the record's offset at its byte 8. With the end
      // record at 1000, the locator starts at 980 and the offset is read at 988.
      const quint64 record = U64(end - 20 + 8);
      if (U32(record) != 0x06064b50)
        RaiseDamaged(FPath, QStringLiteral("no Zip64 end record"));
      count = U64(record + 32);
      directorySize = U64(record + 40);
      directory = U64(record + 48);
    }
    // Tested before the reserve below, so that a count taken from the file cannot ask for memory
    // beyond the limit.
    if (count > static_cast<quint64>(ALimits.MaxEntries))
      throw EAxureSourceError(TOrcaMessageID::msgSourceZipTooLarge, {DisplayName(FPath)},
                              QStringLiteral("The zip file has %1 entries.").arg(count));
    std::vector<TZipEntry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    quint64 at = directory;
    quint64 total = 0;
    for (quint64 i = 0; i < count; ++i) {
      // The signature is checked for every record, so a wrong count or a wrong directory offset
      // raises here instead of yielding entries made of other data.
      if (U32(at) != 0x02014b50)
        RaiseDamaged(FPath, QStringLiteral("broken central directory"));
      const quint16 madeBy = U16(at + 4);
      const quint16 flags = U16(at + 8);
      TZipEntry entry;
      entry.Method = U16(at + 10);
      entry.Crc = U32(at + 16);
      entry.PackedSize = U32(at + 20);
      entry.Size = U32(at + 24);
      const quint16 nameLength = U16(at + 28);
      const quint16 extraLength = U16(at + 30);
      const quint16 commentLength = U16(at + 32);
      const quint32 attributes = U32(at + 38);
      entry.LocalOffset = U32(at + 42);
      const QByteArray rawName = Bytes(at + 46, nameLength);
      // Must run before the sizes and the offset are used: until then they may still hold the
      // 0xFFFFFFFF marker.
      ReadZip64(at + 46 + nameLength, extraLength, entry);
      // Bit 11: the name is UTF-8; older archivers wrote the system's code page.
      entry.Name = (flags & 0x800) ? QString::fromUtf8(rawName) : DecodeName(rawName);
      constexpr quint32 TypeMask = 0170000, LinkType = 0120000;
      // The high byte of the version field is 3 for archives made on Unix, and then the upper 16
      // bits of the attributes are the file mode. A mode of 0120777 masked with 0170000 gives
      // 0120000, a symbolic link.
      const bool link = (madeBy >> 8) == 3 && ((attributes >> 16) & TypeMask) == LinkType;
      // One such entry refuses the whole zip, even when it lies outside the export's own folder
      // and would not be unpacked.
      if (!IsInsideName(entry.Name) || link)
        throw EAxureSourceError(TOrcaMessageID::msgSourceZipOutside, {DisplayName(FPath), entry.Name},
                                QStringLiteral("The zip file names a place outside its folder: ") + entry.Name);
      entry.IsFolder = entry.Name.endsWith(QLatin1Char('/'));
      if (flags & 0x1)
        RaiseDamaged(FPath, entry.Name + QStringLiteral(": encrypted"));
      // Folders are exempt because their data is never read. 0 is stored and 8 is Deflate, the two
      // methods Read handles.
      if (!entry.IsFolder && entry.Method != 0 && entry.Method != 8)
        RaiseDamaged(FPath, entry.Name + QStringLiteral(": compression method %1").arg(entry.Method));
      total += entry.Size;
      if (total > static_cast<quint64>(ALimits.MaxBytes))
        throw EAxureSourceError(TOrcaMessageID::msgSourceZipTooLarge, {DisplayName(FPath)},
                                QStringLiteral("The zip file unpacks to more than %1 bytes.").arg(ALimits.MaxBytes));
      entries.push_back(std::move(entry));
      // A record is 46 fixed bytes followed by name, extra field and comment. With a name of 10
      // bytes, an extra field of 24 and no comment, the next one starts 80 bytes further on.
      at += 46ull + nameLength + extraLength + commentLength;
    }
    return entries;
  }

  // The entry's bytes, checked against its size and CRC.
  QByteArray Read(const TZipEntry &AEntry) {
    const quint64 local = AEntry.LocalOffset;
    if (U32(local) != 0x04034b50)
      RaiseDamaged(FPath, AEntry.Name + QStringLiteral(": no local header"));
    // The local header has its own name and extra lengths, and the extra field often differs from
    // the one in the central directory, so the lengths found by List cannot be used. With the
    // header at 0, a name of 9 bytes and an extra field of 28, the data starts at 67.
    const quint64 data = local + 30 + U16(local + 26) + U16(local + 28);
    const QByteArray packed = Bytes(data, AEntry.PackedSize);
    QByteArray bytes;
    if (AEntry.Method == 0) {
      if (AEntry.PackedSize != AEntry.Size)
        RaiseDamaged(FPath, AEntry.Name + QStringLiteral(": sizes differ"));
      bytes = packed;
    } else {
      bytes = QByteArray(static_cast<qsizetype>(AEntry.Size), Qt::Uninitialized);
      std::size_t actual = 0;
      std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor *)> inflater(
          libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
      // Given a place for the actual length, libdeflate also reports success when the data ends
      // early, so the length has to be compared separately. Without that the tail of the
      // uninitialized buffer would count as content.
      if (!inflater ||
          libdeflate_deflate_decompress(inflater.get(), packed.constData(), static_cast<std::size_t>(packed.size()),
                                        bytes.data(), static_cast<std::size_t>(bytes.size()), &actual) !=
              LIBDEFLATE_SUCCESS ||
          actual != AEntry.Size)
        RaiseDamaged(FPath, AEntry.Name + QStringLiteral(": broken compressed data"));
    }
    // Covers stored and inflated entries alike, so Unpack writes only bytes that match the
    // directory's checksum.
    if (libdeflate_crc32(0, bytes.constData(), static_cast<std::size_t>(bytes.size())) != AEntry.Crc)
      RaiseDamaged(FPath, AEntry.Name + QStringLiteral(": CRC mismatch"));
    return bytes;
  }

private:
  void Need(quint64 AAt, quint64 ALength) const {
    // Written as a subtraction because AAt + ALength could wrap around in 64 bits. In a file of
    // 100 bytes, reading 2 at 99 raises since 2 > 1, while reading 0 at 100 is allowed.
    if (AAt > FSize || ALength > FSize - AAt)
      RaiseDamaged(FPath, QStringLiteral("a record runs past the end of the file"));
  }
  quint16 U16(quint64 AAt) const {
    Need(AAt, 2);
    return static_cast<quint16>(FData[AAt] | (FData[AAt + 1] << 8));
  }
  // The upper half is widened before the shift; a quint16 would be promoted to int, and shifting
  // its top bit by 16 would run into the sign.
  quint32 U32(quint64 AAt) const { return U16(AAt) | (static_cast<quint32>(U16(AAt + 2)) << 16); }
  quint64 U64(quint64 AAt) const { return U32(AAt) | (static_cast<quint64>(U32(AAt + 4)) << 32); }
  QByteArray Bytes(quint64 AAt, quint64 ALength) const {
    Need(AAt, ALength);
    return QByteArray(reinterpret_cast<const char *>(FData + AAt), static_cast<qsizetype>(ALength));
  }
  // The Zip64 extra field holds, in this order, the sizes and offset whose
  // 32-bit fields are full.
  void ReadZip64(quint64 AAt, quint16 ALength, TZipEntry &AEntry) const {
    quint64 at = AAt;
    const quint64 end = AAt + ALength;
    // Walks the blocks of the extra field, each with a 2-byte id and a 2-byte length before its
    // data. Blocks with other ids are stepped over.
    while (at + 4 <= end) {
      const quint16 id = U16(at);
      const quint16 size = U16(at + 2);
      quint64 field = at + 4;
      if (id == 0x0001) {
        const auto take = [&](quint64 &AValue) {
          // A value that is not full has no slot in the block, so the cursor moves only when one
          // is taken. If Size is full, PackedSize is 1000 and LocalOffset is full, the first 8
          // bytes go to Size and the next 8 to LocalOffset.
          if (AValue == 0xFFFFFFFF && field + 8 <= at + 4 + size) {
            AValue = U64(field);
            field += 8;
          }
        };
        take(AEntry.Size);
        take(AEntry.PackedSize);
        take(AEntry.LocalOffset);
      }
      at += 4ull + size;
    }
  }
  static QString DecodeName(const QByteArray &AName) {
    // Some archivers write UTF-8 without setting the flag, so that is tried first. Bytes that are
    // not valid UTF-8 leave a replacement character, and only then is the system's code page used.
    QString utf8 = QString::fromUtf8(AName);
    return utf8.contains(QChar::ReplacementCharacter) ? QString::fromLocal8Bit(AName) : utf8;
  }

  QString FPath;
  QFile FFile;
  quint64 FSize = 0;
  const uchar *FData = nullptr;
};

// Where the export starts inside the zip: "" at its root, "Name/" in its one
// top folder. Raises with what is missing when it holds none.
QString ExportPrefix(const QString &APath, const std::vector<TZipEntry> &AEntries) {
  QSet<QString> names;
  QSet<QString> tops;
  for (const TZipEntry &entry : AEntries) {
    names.insert(entry.Name);
    const qsizetype slash = entry.Name.indexOf(QLatin1Char('/'));
    // A file at the root adds an empty name to the tops, which is how the test below learns that
    // the zip holds more than one folder.
    const QString top = slash < 0 ? QString() : entry.Name.left(slash + 1);
    // Archivers of one system add a folder of their own beside the files.
    if (top != QStringLiteral("__MACOSX/"))
      tops.insert(top);
  }
  // The same rule as AxureSource::MissingFiles, applied to entry names, so a change to one belongs
  // in the other. Names are compared exactly, case included.
  const auto missing = [&names](const QString &APrefix) {
    QStringList lacks;
    if (!names.contains(APrefix + DocumentFile))
      lacks << DocumentFile;
    if (!names.contains(APrefix + QStringLiteral("start.html")) && !names.contains(APrefix + QStringLiteral("index.html")))
      lacks << QStringLiteral("start.html / index.html");
    return lacks;
  };
  QStringList lacks = missing(QString());
  if (lacks.isEmpty())
    return QString();
  // "Site/data/document.js" and "Site/start.html" give the single top "Site/", which becomes the
  // prefix. With a "readme.txt" at the root there are two tops, and the zip is refused with what
  // its root lacks.
  if (tops.size() == 1 && !tops.begin()->isEmpty()) {
    const QString prefix = *tops.begin();
    const QStringList inner = missing(prefix);
    if (inner.isEmpty())
      return prefix;
    // With a single top folder the error names what that folder lacks, which tells the person more
    // than the root's list.
    lacks = inner;
  }
  throw EAxureSourceError(TOrcaMessageID::msgSourceNoExport, {DisplayName(APath), lacks.join(QStringLiteral(", "))},
                          QStringLiteral("No Axure export in the zip file; missing: ") + lacks.join(QStringLiteral(", ")));
}

void CheckCancelled(const std::atomic<bool> *AAbort) {
  // A null flag means the run cannot be cancelled.
  if (AAbort && *AAbort)
    RaiseSystemError(QStringLiteral("The upload was cancelled."));
}

// Unpacks the export's entries below the prefix into AFolder.
void Unpack(TZipReader &AZip, const std::vector<TZipEntry> &AEntries, const QString &APrefix, const QString &AFolder,
            const std::atomic<bool> *AAbort) {
  QDir target(AFolder);
  for (const TZipEntry &entry : AEntries) {
    // Looked at once per entry, so an entry already being unpacked is finished before a
    // cancellation takes effect.
    CheckCancelled(AAbort);
    if (!entry.Name.startsWith(APrefix))
      continue;
    const QString relative = entry.Name.mid(APrefix.size());
    // This is the entry of the prefix folder itself: "Site/" without the prefix "Site/" leaves
    // nothing to create.
    if (relative.isEmpty())
      continue;
    if (entry.IsFolder) {
      if (!target.mkpath(relative))
        RaiseSystemError(QStringLiteral("Cannot create the folder ") + relative);
      continue;
    }
    const QString fileName = target.filePath(relative);
    // A zip need not list its folders, or may list them after their files, so each file makes its
    // own parents.
    if (!QDir().mkpath(QFileInfo(fileName).path()))
      RaiseSystemError(QStringLiteral("Cannot create the folder of ") + relative);
    const QByteArray bytes = AZip.Read(entry);
    QFile out(fileName);
    // NewOnly makes a second entry that maps to the same file fail instead of replacing the first.
    // This includes names that differ only in case on a file system that ignores case.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || out.write(bytes) != bytes.size())
      RaiseSystemError(QStringLiteral("Cannot write ") + relative + QStringLiteral(": ") + out.errorString());
  }
}

// ---------------------------------------------------------------------------
// Serving

const char *ContentType(const QString &AName) {
  // Only the last suffix counts, in lower case: "app.min.JS" gives "js". The results are string
  // literals, so a reply can keep the pointer after the call.
  const QString extension = QFileInfo(AName).suffix().toLower();
  static const QHash<QString, const char *> types{
      {QStringLiteral("html"), "text/html; charset=utf-8"},
      {QStringLiteral("htm"), "text/html; charset=utf-8"},
      {QStringLiteral("js"), "application/javascript"},
      {QStringLiteral("css"), "text/css"},
      {QStringLiteral("json"), "application/json"},
      {QStringLiteral("png"), "image/png"},
      {QStringLiteral("jpg"), "image/jpeg"},
      {QStringLiteral("jpeg"), "image/jpeg"},
      {QStringLiteral("gif"), "image/gif"},
      {QStringLiteral("svg"), "image/svg+xml"},
      {QStringLiteral("bmp"), "image/bmp"},
      {QStringLiteral("ico"), "image/x-icon"},
      {QStringLiteral("woff"), "font/woff"},
      {QStringLiteral("woff2"), "font/woff2"},
      {QStringLiteral("ttf"), "font/ttf"},
      {QStringLiteral("otf"), "font/otf"},
      {QStringLiteral("eot"), "application/vnd.ms-fontobject"},
      {QStringLiteral("mp4"), "video/mp4"},
      {QStringLiteral("mp3"), "audio/mpeg"},
      {QStringLiteral("txt"), "text/plain; charset=utf-8"},
      {QStringLiteral("xml"), "application/xml"},
  };
  return types.value(extension, "application/octet-stream");
}

} // namespace

// ADetail becomes the exception's message for the log. The id and arguments are kept apart so that
// Text can build the person's wording later.
EAxureSourceError::EAxureSourceError(TOrcaMessageID AID, QStringList AArgs, const QString &ADetail)
    : ETesselError(ADetail), FID(AID), FArgs(std::move(AArgs)) {}

QString EAxureSourceError::Text() const {
  QString text = CurrentMessages[FID];
  // Each arg call fills the lowest-numbered marker left, so the arguments must be given in the
  // order the message numbers them.
  for (const QString &arg : FArgs)
    text = text.arg(arg);
  return text;
}

bool AxureSource::IsZipPath(const QString &APath) {
  const QFileInfo info(APath);
  // Goes by the extension, in any case, of an existing file. The content is not looked at until a
  // TZipReader opens it.
  return info.isFile() && info.suffix().compare(QStringLiteral("zip"), Qt::CaseInsensitive) == 0;
}

QStringList AxureSource::MissingFiles(const QString &AFolder) {
  const QDir folder(AFolder);
  QStringList lacks;
  if (!QFileInfo(folder.filePath(DocumentFile)).isFile())
    lacks << DocumentFile;
  if (!QFileInfo(folder.filePath(QStringLiteral("start.html"))).isFile() &&
      !QFileInfo(folder.filePath(QStringLiteral("index.html"))).isFile())
    lacks << QStringLiteral("start.html / index.html");
  return lacks;
}

void AxureSource::Check(const QString &APath, const TZipLimits &ALimits) {
  const QFileInfo info(APath);
  if (info.isDir()) {
    const QStringList lacks = MissingFiles(APath);
    if (!lacks.isEmpty())
      throw EAxureSourceError(TOrcaMessageID::msgSourceNoExport, {DisplayName(APath), lacks.join(QStringLiteral(", "))},
                              QStringLiteral("No Axure export in the folder; missing: ") +
                                  lacks.join(QStringLiteral(", ")));
    return;
  }
  if (!IsZipPath(APath))
    throw EAxureSourceError(TOrcaMessageID::msgSourceNotFound, {DisplayName(APath)},
                            QStringLiteral("Neither a folder nor a zip file: ") + APath);
  TZipReader zip(APath);
  // Called for what it raises; the prefix is not needed. Since no entry data is read, a bad
  // checksum shows only when the zip is unpacked.
  ExportPrefix(APath, zip.List(ALimits));
}

// ---------------------------------------------------------------------------
// TAxureFolderServer

namespace {

// The HTTP server comes from the notify server's module, loaded at the first
// folder served (the library brings TLS and compression libraries that the
// program does not load at its start); beside the program first, then where
// the install puts modules.
struct TServeModule {
  TBrioServeStart Start = nullptr;
  TBrioNotifyServerStop Stop = nullptr;
  QString Error;
};

const TServeModule &ServeModule() {
  // Initialized once, even when several threads get here first. A failed search is kept too, so
  // later servers report the same error without trying again.
  static const TServeModule module = [] {
    const QString dir = QCoreApplication::applicationDirPath();
    const QString name = QStringLiteral(BRIO_NOTIFY_MODULE_NAME);
    TServeModule found;
    const QStringList paths{dir + QLatin1Char('/') + name, dir + QLatin1Char('/') +
                                                               QLatin1String(BrioConfig::ModuleDir) +
                                                               QLatin1Char('/') + name};
    for (const QString &path : paths) {
      QLibrary library(path); // never unloaded: the servers' threads run its code
      if (!library.load()) {
        found.Error += (found.Error.isEmpty() ? QString() : QStringLiteral("; ")) + library.errorString();
        continue;
      }
      found.Start = reinterpret_cast<TBrioServeStart>(library.resolve(BRIO_SERVE_START));
      found.Stop = reinterpret_cast<TBrioNotifyServerStop>(library.resolve(BRIO_NOTIFY_SERVER_STOP));
      if (found.Start && found.Stop)
        return found;
      found.Error += QStringLiteral("; ") + library.fileName() + QStringLiteral(" has no folder server");
    }
    // The last library tried may have offered just one of the two functions. Clearing both lets
    // callers test Start alone.
    found.Start = nullptr;
    found.Stop = nullptr;
    return found;
  }();
  return module;
}

} // namespace

struct TAxureFolderServer::TImpl {
  QString Root; // canonical, without a trailing separator
  TBrioNotifyServer *Server = nullptr;
  int Port = 0;

  // The entry point given to the module as a plain function pointer; AContext is the TImpl passed
  // to Start.
  static void Handle(void *AContext, const char *APath, TBrioServeReply *AReply) {
    // Nothing may leave across the module's C edge.
    try {
      static_cast<const TImpl *>(AContext)->Serve(QString::fromUtf8(APath), AReply);
    } catch (...) {
      AReply->Status = 500;
    }
  }

  // Runs on the server's threads. It is const and uses only Root, which is set before the server
  // starts, so it needs no lock.
  void Serve(QString APath, TBrioServeReply *AReply) const {
    if (APath == QStringLiteral("/"))
      APath = QStringLiteral("/start.html");
    const QString file = Resolve(APath);
    QFile in(file);
    if (file.isEmpty() || !in.open(QIODevice::ReadOnly)) {
      // Static, so the body outlives this call and needs no Owner or Release. The size leaves out
      // the terminating zero.
      static const char NotFound[] = "<html><body><h1>404 Not Found</h1></body></html>";
      AReply->Status = 404;
      AReply->ContentType = "text/html; charset=utf-8";
      AReply->Body = NotFound;
      AReply->Size = sizeof NotFound - 1;
      return;
    }
    // On the heap because Body points into these bytes after this function has returned. Release
    // deletes them through Owner in the program's own code, so the module need not know their
    // type.
    auto *bytes = new QByteArray(in.readAll());
    AReply->Status = 200;
    AReply->ContentType = ContentType(file);
    AReply->Body = bytes->constData();
    AReply->Size = static_cast<unsigned long long>(bytes->size());
    AReply->Owner = bytes;
    AReply->Release = [](void *AOwner) { delete static_cast<QByteArray *>(AOwner); };
  }

  // The file a request path names inside the folder, or empty: the path
  // must be plain segments, and the file it reaches, links followed, must
  // still lie inside the folder.
  QString Resolve(const QString &APath) const {
    if (!APath.startsWith(QLatin1Char('/')) || APath.contains(QLatin1Char('\\')) || APath.contains(QChar(0)) ||
        APath.contains(QLatin1Char(':')))
      return QString();
    for (const QString &part : APath.split(QLatin1Char('/'), Qt::SkipEmptyParts))
      if (part == QStringLiteral("..") || part == QStringLiteral("."))
        return QString();
    const QFileInfo info(Root + APath);
    const QString canonical = info.canonicalFilePath();
    // The canonical path is empty when the file does not exist. The slash after Root matters: with
    // Root "/srv/site", a link to "/srv/site2/a.html" would otherwise pass as inside.
    if (canonical.isEmpty() || !QFileInfo(canonical).isFile() || !canonical.startsWith(Root + QLatin1Char('/')))
      return QString();
    return canonical;
  }
};

TAxureFolderServer::TAxureFolderServer(const QString &AFolder) : FImpl(std::make_unique<TImpl>()) {
  // Canonical because Resolve compares it with canonical file paths; a link left in Root would
  // make every file look as if it lay outside.
  FImpl->Root = QFileInfo(AFolder).canonicalFilePath();
  if (FImpl->Root.isEmpty() || !QFileInfo(FImpl->Root).isDir())
    RaiseSystemError(QStringLiteral("No such folder: ") + AFolder);
  const TServeModule &module = ServeModule();
  if (!module.Start)
    RaiseSystemError(QStringLiteral("The HTTP server module cannot be loaded: ") + module.Error);
  // Comes last, since requests may arrive as soon as it returns or even before. It is given the
  // address of the TImpl, which stays put on the heap, and fills in Port.
  FImpl->Server = module.Start(&TImpl::Handle, FImpl.get(), &FImpl->Port);
  if (!FImpl->Server)
    RaiseSystemError(QStringLiteral("No port on 127.0.0.1 to serve the folder from."));
}

TAxureFolderServer::~TAxureFolderServer() {
  // Has to happen before FImpl is freed, because the handler works on it.
  if (FImpl->Server)
    ServeModule().Stop(FImpl->Server); // waits for the requests in flight
}

int TAxureFolderServer::Port() const { return FImpl->Port; }

QString TAxureFolderServer::RootAddress() const { return QStringLiteral("http://127.0.0.1:") + QString::number(FImpl->Port); }

// ---------------------------------------------------------------------------
// TAxureSource

struct TAxureSource::TImpl {
  // Declared before Server, so that it is destroyed after it. It is null when the source is a
  // folder.
  std::unique_ptr<QTemporaryDir> Unpacked;
  QString Folder;
  std::unique_ptr<TAxureFolderServer> Server;
};

TAxureSource::TAxureSource(const QString &APath, const AxureSource::TZipLimits &ALimits,
                           const std::atomic<bool> *AAbort)
    : FImpl(std::make_unique<TImpl>()) {
  // A folder is served where it lies, without a copy, so it must stay in place as long as this
  // object lives.
  if (QFileInfo(APath).isDir()) {
    AxureSource::Check(APath, ALimits);
    FImpl->Folder = QFileInfo(APath).absoluteFilePath();
  } else {
    if (!AxureSource::IsZipPath(APath))
      AxureSource::Check(APath, ALimits); // raises with the reason
    // Lists the zip once and uses the same entries for checking and unpacking, which is why Check
    // is not called for it. The reader closes the zip at the end of this branch, before the server
    // starts.
    TZipReader zip(APath);
    const std::vector<TZipEntry> entries = zip.List(ALimits);
    const QString prefix = ExportPrefix(APath, entries);
    // QTemporaryDir replaces the X's with random characters and deletes the folder when destroyed.
    // That also happens when a later step here raises, since FImpl is already built and is freed
    // with its members.
    FImpl->Unpacked = std::make_unique<QTemporaryDir>(Platform::TempDir() + QStringLiteral("/brio-export-XXXXXX"));
    if (!FImpl->Unpacked->isValid())
      RaiseSystemError(QStringLiteral("Cannot create a temporary folder: ") + FImpl->Unpacked->errorString());
    Unpack(zip, entries, prefix, FImpl->Unpacked->path(), AAbort);
    FImpl->Folder = FImpl->Unpacked->path();
  }
  // For a folder this is the only look at the flag; for a zip it catches a cancellation during the
  // last entry.
  CheckCancelled(AAbort);
  FImpl->Server = std::make_unique<TAxureFolderServer>(FImpl->Folder);
}

TAxureSource::~TAxureSource() {
  FImpl->Server.reset(); // no file is read any more before the folder goes
}

QString TAxureSource::RootAddress() const { return FImpl->Server->RootAddress(); }
QString TAxureSource::ExportFolder() const { return FImpl->Folder; }
QString TAxureSource::UnpackedFolder() const { return FImpl->Unpacked ? FImpl->Unpacked->path() : QString(); }
