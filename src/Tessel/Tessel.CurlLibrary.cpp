#include "Tessel.CurlLibrary.h"
#include "Tessel.LoadGate.h"

#include "Platform.h"

// The definitions below are the functions themselves, not the type-checking
// macros the header puts in front of some of them.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <QLibrary>

#include <atomic>
#include <cstdarg>
#include <mutex>

namespace {

using TGenericFunction = void (*)();

// The library's entry points, filled by Load.
struct TCurlApi {
  CURLcode (*global_init)(long) = nullptr;
  void (*global_cleanup)() = nullptr;
  CURL *(*easy_init)() = nullptr;
  void (*easy_cleanup)(CURL *) = nullptr;
  void (*easy_reset)(CURL *) = nullptr;
  CURLcode (*easy_perform)(CURL *) = nullptr;
  // Declared variadic like the real function: some platforms pass variadic arguments differently
  // from fixed ones, so a fixed signature here could hand libcurl the wrong value.
  CURLcode (*easy_setopt)(CURL *, CURLoption, ...) = nullptr;
  CURLcode (*easy_getinfo)(CURL *, CURLINFO, ...) = nullptr;
  const char *(*easy_strerror)(CURLcode) = nullptr;
  char *(*easy_escape)(CURL *, const char *, int) = nullptr;
  void (*free)(void *) = nullptr;
  curl_slist *(*slist_append)(curl_slist *, const char *) = nullptr;
  void (*slist_free_all)(curl_slist *) = nullptr;
  curl_mime *(*mime_init)(CURL *) = nullptr;
  void (*mime_free)(curl_mime *) = nullptr;
  curl_mimepart *(*mime_addpart)(curl_mime *) = nullptr;
  CURLcode (*mime_name)(curl_mimepart *, const char *) = nullptr;
  CURLcode (*mime_type)(curl_mimepart *, const char *) = nullptr;
  CURLcode (*mime_data)(curl_mimepart *, const char *, size_t) = nullptr;
  CURLcode (*mime_filedata)(curl_mimepart *, const char *) = nullptr;
  CURLcode (*mime_filename)(curl_mimepart *, const char *) = nullptr;
  CURLcode (*mime_data_cb)(curl_mimepart *, curl_off_t, curl_read_callback, curl_seek_callback, curl_free_callback,
                           void *) = nullptr;
  CURLcode (*mime_encoder)(curl_mimepart *, const char *) = nullptr;
};

TCurlApi Api;
std::mutex LoadLock;
std::atomic<bool> Ready{false}; // the library is loaded and initialised
bool Initialised = false;       // its global initialisation ran (under LoadLock)
// Holds a failure from the start, so it never reads as success before the initialisation has run.
CURLcode InitResult = CURLE_FAILED_INIT;
QString Error;
QLibrary *Library = nullptr; // never unloaded: handles may outlive everything

// The names the library goes by, most likely first. On Windows it is the
// one the program carries, by its full path in the program's folder: a
// name alone would also be looked for in the working folder and on PATH,
// where anyone could leave a library of that name.
QLibrary *OpenLibrary(QString &AError) {
  struct TName {
    const char *Name;
    int Version;
  };
#ifdef Q_OS_WIN
  static constexpr TName names[] = {{"libcurl.dll", -1}, {"libcurl-4.dll", -1}, {"libcurl-x64.dll", -1}};
  const QString dir = Platform::ProgramDir();
  if (dir.isEmpty()) {
    AError = QStringLiteral("the program's folder is unknown");
    return nullptr;
  }
  const QString folder = dir + QLatin1Char('/');
#else
  static constexpr TName names[] = {{"curl", 4}, {"curl", -1}};
  const QString folder;
#endif
  for (const TName &name : names) {
    auto *library = new QLibrary(folder + QString::fromLatin1(name.Name), name.Version);
    if (library->load())
      return library;
    AError = library->errorString();
    delete library;
  }
  return nullptr;
}

// Notes only the first name not found, so LoadLocked can resolve the whole table in a row and
// check AMissing once at the end.
template <typename T> bool Resolve(QLibrary &ALibrary, const char *AName, T &AEntry, QString &AMissing) {
  AEntry = reinterpret_cast<T>(ALibrary.resolve(AName));
  if (!AEntry && AMissing.isEmpty())
    AMissing = QString::fromLatin1(AName);
  return AEntry != nullptr;
}

// The caller must hold LoadLock. The two stages are remembered separately: after a failed
// initialisation or a global cleanup the library is kept, and only the second stage runs again.
bool LoadLocked() {
  if (!Library) {
    QString error;
    QLibrary *library = OpenLibrary(error);
    if (!library) {
      Error = QStringLiteral("libcurl could not be loaded: ") + error;
      return false;
    }
    // Filled locally first, so that Api never holds a partly resolved table or pointers into a
    // library that is about to be unloaded.
    TCurlApi api;
    QString missing;
    Resolve(*library, "curl_global_init", api.global_init, missing);
    Resolve(*library, "curl_global_cleanup", api.global_cleanup, missing);
    Resolve(*library, "curl_easy_init", api.easy_init, missing);
    Resolve(*library, "curl_easy_cleanup", api.easy_cleanup, missing);
    Resolve(*library, "curl_easy_reset", api.easy_reset, missing);
    Resolve(*library, "curl_easy_perform", api.easy_perform, missing);
    Resolve(*library, "curl_easy_setopt", api.easy_setopt, missing);
    Resolve(*library, "curl_easy_getinfo", api.easy_getinfo, missing);
    Resolve(*library, "curl_easy_strerror", api.easy_strerror, missing);
    Resolve(*library, "curl_easy_escape", api.easy_escape, missing);
    Resolve(*library, "curl_free", api.free, missing);
    Resolve(*library, "curl_slist_append", api.slist_append, missing);
    Resolve(*library, "curl_slist_free_all", api.slist_free_all, missing);
    Resolve(*library, "curl_mime_init", api.mime_init, missing);
    Resolve(*library, "curl_mime_free", api.mime_free, missing);
    Resolve(*library, "curl_mime_addpart", api.mime_addpart, missing);
    Resolve(*library, "curl_mime_name", api.mime_name, missing);
    Resolve(*library, "curl_mime_type", api.mime_type, missing);
    Resolve(*library, "curl_mime_data", api.mime_data, missing);
    Resolve(*library, "curl_mime_filedata", api.mime_filedata, missing);
    Resolve(*library, "curl_mime_filename", api.mime_filename, missing);
    Resolve(*library, "curl_mime_data_cb", api.mime_data_cb, missing);
    Resolve(*library, "curl_mime_encoder", api.mime_encoder, missing);
    if (!missing.isEmpty()) {
      // The text is built before the unload and delete, since it takes the file name from the
      // library object.
      Error = QStringLiteral("libcurl at ") + library->fileName() + QStringLiteral(" lacks ") + missing;
      library->unload();
      delete library;
      return false;
    }
    Api = api;
    Library = library;
  }
  if (!Initialised) {
    InitResult = Api.global_init(CURL_GLOBAL_DEFAULT);
    if (InitResult != CURLE_OK) {
      // Asks the table directly: curl_easy_strerror would go through Ensure and Load and try to
      // take LoadLock, which this thread already holds.
      Error = QStringLiteral("libcurl could not be initialised: ") + QString::fromUtf8(Api.easy_strerror(InitResult));
      return false;
    }
    Initialised = true;
  }
  // Drops the text of an earlier failed attempt now that this one has succeeded.
  Error.clear();
  return true;
}

// The fast path of every forwarded call once the library is ready.
inline bool Ensure() { return Ready.load(std::memory_order_acquire) || CurlLibrary::Load(); }

} // namespace

namespace CurlLibrary {
bool Load() {
  if (Ready.load(std::memory_order_acquire))
    return true;
  // Waits before taking the lock, so that LoadError and curl_global_cleanup are not blocked for as
  // long as loads are held back.
  LoadGate::WaitWhileHeld();
  std::lock_guard<std::mutex> lock(LoadLock);
  // Another thread may have finished the load while this one waited. Relaxed is enough here
  // because the mutex already orders the two threads.
  if (Ready.load(std::memory_order_relaxed))
    return true;
  const bool ok = LoadLocked();
  // The release pairs with the acquire in Ensure: a thread that reads true also sees the filled
  // Api.
  Ready.store(ok, std::memory_order_release);
  return ok;
}
QString LoadError() {
  std::lock_guard<std::mutex> lock(LoadLock);
  return Error;
}
} // namespace CurlLibrary

extern "C" {

// Repeated calls do not add up: after two calls here, a single curl_global_cleanup already undoes
// the one initialisation.
CURLcode curl_global_init(long) {
  // One initialisation is made by the load itself, whatever flags a caller
  // asks for: the program only ever asks for the default.
  return Ensure() ? CURLE_OK : (Library ? InitResult : CURLE_FAILED_INIT);
}
// The lock does not cover forwarded calls, so the caller must see to it that no other curl call is
// running.
void curl_global_cleanup() {
  std::lock_guard<std::mutex> lock(LoadLock);
  if (!Initialised)
    return; // never loaded: nothing to clean up, and nothing to load for it
  Api.global_cleanup();
  Initialised = false;
  Ready.store(false, std::memory_order_release); // a later use initialises again
}

CURL *curl_easy_init() { return Ensure() ? Api.easy_init() : nullptr; }
void curl_easy_cleanup(CURL *AHandle) {
  // The null test comes first, so releasing nothing does not load the library. The other release
  // functions here do the same.
  if (AHandle && Ensure())
    Api.easy_cleanup(AHandle);
}
void curl_easy_reset(CURL *AHandle) {
  if (AHandle && Ensure())
    Api.easy_reset(AHandle);
}
CURLcode curl_easy_perform(CURL *AHandle) { return Ensure() ? Api.easy_perform(AHandle) : CURLE_FAILED_INIT; }

CURLcode curl_easy_setopt(CURL *AHandle, CURLoption AOption, ...) {
  if (!Ensure())
    return CURLE_FAILED_INIT;
  // The option's number tells the type of its one argument, as libcurl
  // itself reads it.
  va_list args;
  va_start(args, AOption);
  CURLcode result;
  // The tests rise through libcurl's number ranges, 10000 apart, so each relies on the ones before
  // it. CURLOPT_TIMEOUT (13) is read as a long, CURLOPT_URL (10002) as a pointer,
  // CURLOPT_WRITEFUNCTION (20011) as a function. Callers must pass exactly that type: a plain int
  // where a long is read is undefined behaviour.
  if (AOption < CURLOPTTYPE_OBJECTPOINT)
    result = Api.easy_setopt(AHandle, AOption, va_arg(args, long));
  else if (AOption < CURLOPTTYPE_FUNCTIONPOINT)
    result = Api.easy_setopt(AHandle, AOption, va_arg(args, void *));
  else if (AOption < CURLOPTTYPE_OFF_T)
    result = Api.easy_setopt(AHandle, AOption, va_arg(args, TGenericFunction));
  else if (AOption < CURLOPTTYPE_BLOB)
    result = Api.easy_setopt(AHandle, AOption, va_arg(args, curl_off_t));
  else
    result = Api.easy_setopt(AHandle, AOption, va_arg(args, void *));
  va_end(args);
  return result;
}

// When the load fails the caller's variable is not written, so it must not be relied on unless
// CURLE_OK comes back.
CURLcode curl_easy_getinfo(CURL *AHandle, CURLINFO AInfo, ...) {
  if (!Ensure())
    return CURLE_FAILED_INIT;
  // Every kind of information is returned through a pointer.
  va_list args;
  va_start(args, AInfo);
  void *target = va_arg(args, void *);
  va_end(args);
  return Api.easy_getinfo(AHandle, AInfo, target);
}

// Gives a fixed text instead of null when the load fails, so callers can print the result
// unchecked.
const char *curl_easy_strerror(CURLcode ACode) {
  if (!Ensure())
    return "libcurl could not be loaded";
  return Api.easy_strerror(ACode);
}
// The caller owns the returned text and must release it with curl_free, so that it goes back to
// the allocator libcurl took it from.
char *curl_easy_escape(CURL *AHandle, const char *AText, int ALength) {
  return Ensure() ? Api.easy_escape(AHandle, AText, ALength) : nullptr;
}
void curl_free(void *APointer) {
  if (APointer && Ensure())
    Api.free(APointer);
}

// Null means failure and leaves AList as it was, still the caller's to free; overwriting the only
// pointer to it with the result would leak the list.
curl_slist *curl_slist_append(curl_slist *AList, const char *AText) {
  return Ensure() ? Api.slist_append(AList, AText) : nullptr;
}
void curl_slist_free_all(curl_slist *AList) {
  if (AList && Ensure())
    Api.slist_free_all(AList);
}

curl_mime *curl_mime_init(CURL *AHandle) { return Ensure() ? Api.mime_init(AHandle) : nullptr; }
void curl_mime_free(curl_mime *AMime) {
  if (AMime && Ensure())
    Api.mime_free(AMime);
}
curl_mimepart *curl_mime_addpart(curl_mime *AMime) { return Ensure() ? Api.mime_addpart(AMime) : nullptr; }
CURLcode curl_mime_name(curl_mimepart *APart, const char *AName) {
  return Ensure() ? Api.mime_name(APart, AName) : CURLE_FAILED_INIT;
}
CURLcode curl_mime_type(curl_mimepart *APart, const char *AType) {
  return Ensure() ? Api.mime_type(APart, AType) : CURLE_FAILED_INIT;
}
CURLcode curl_mime_data(curl_mimepart *APart, const char *AData, size_t ASize) {
  return Ensure() ? Api.mime_data(APart, AData, ASize) : CURLE_FAILED_INIT;
}
// libcurl also sets the part's remote file name from this path, so a different name must be given
// with curl_mime_filename afterwards.
CURLcode curl_mime_filedata(curl_mimepart *APart, const char *AFileName) {
  return Ensure() ? Api.mime_filedata(APart, AFileName) : CURLE_FAILED_INIT;
}
CURLcode curl_mime_filename(curl_mimepart *APart, const char *AFileName) {
  return Ensure() ? Api.mime_filename(APart, AFileName) : CURLE_FAILED_INIT;
}
// When the load fails AFree is not called, so AArg still belongs to the caller.
CURLcode curl_mime_data_cb(curl_mimepart *APart, curl_off_t ASize, curl_read_callback ARead, curl_seek_callback ASeek,
                           curl_free_callback AFree, void *AArg) {
  return Ensure() ? Api.mime_data_cb(APart, ASize, ARead, ASeek, AFree, AArg) : CURLE_FAILED_INIT;
}
CURLcode curl_mime_encoder(curl_mimepart *APart, const char *AEncoding) {
  return Ensure() ? Api.mime_encoder(APart, AEncoding) : CURLE_FAILED_INIT;
}

} // extern "C"
