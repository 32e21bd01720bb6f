/*
 * Holds the user's remembered choices in one process-wide object, loaded on first use; changes
 * stay in memory until a save writes them out as JSON. Each record registers its members once in a
 * static TRttiType, and a JSON serializer turns the options into text and back. Loading falls back
 * to defaults after trying to set an unreadable file aside, and a flag on the object stops Save
 * when that fails. At program load the service model receives callbacks that go through
 * AppOptions(), so it shares the same object.
 */
#include "UAppOptions.h"

#include "Model.Brio.h"
#include "Platform.h"
#include "Tessel.Exceptions.h"
#include "Tessel.Logger.h"
#include "Tessel.Serial.Json.h"
#include "Tessel.SystemUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QString GetAppDataDir() { return Platform::RoamingAppDataDir() + QStringLiteral("/BrioForAxure"); }
QString GetConfigDir() { return GetAppDataDir() + QStringLiteral("/config"); }
QString GetLanguageDir() { return GetAppDataDir() + QStringLiteral("/language"); }

// ---- TMapBean / TMapEntity ----

const TRttiType *TMapBean::RttiType() {
  // Built on the first call only; later calls return the same pointer.
  static const TRttiType *type = TRttiClassBuilder<TMapBean>(QStringLiteral("TMapBean"))
                                     .Field(QStringLiteral("Key"), &TMapBean::Key)
                                     .Field(QStringLiteral("Value"), &TMapBean::Value)
                                     .Build();
  return type;
}

// An empty result can mean either no such key or a key stored with an empty value; the caller
// cannot tell them apart.
QString TMapEntity::Get(const QString &AKey) const {
  for (const auto &item : FItems)
    if (item->Key == AKey)
      return item->Value;
  return {};
}

// Runs through the whole list instead of stopping at the first match, because Add does not check
// for duplicate keys. With (A,1), (B,2), (A,3), pushing A=9 gives (A,9), (B,2), (A,9); pushing C=4
// appends a fourth pair.
void TMapEntity::Push(const QString &AKey, const QString &AValue) {
  bool found = false;
  for (const auto &item : FItems) {
    if (item->Key == AKey) {
      item->Value = AValue;
      found = true;
    }
  }
  // The braces fill the members by position, so Key must stay declared before Value: both are
  // strings, and a swap would still compile.
  if (!found)
    FItems.push_back(std::make_unique<TMapBean>(TMapBean{AKey, AValue}));
}

// Null is dropped, so Get and Push can dereference each item unchecked.
void TMapEntity::Add(TMapBean *AItem) {
  if (AItem)
    FItems.emplace_back(AItem);
}

// ---- the option records ----

const TRttiType *TTeamData::RttiType() {
  static const TRttiType *type = TRttiClassBuilder<TTeamData>(QStringLiteral("TTeamData"))
                                     .Field(QStringLiteral("TeamID"), &TTeamData::TeamID)
                                     .Build();
  return type;
}

const TRttiType *TProjectData::RttiType() {
  static const TRttiType *type = TRttiClassBuilder<TProjectData>(QStringLiteral("TProjectData"))
                                     .Field(QStringLiteral("ProjectID"), &TProjectData::ProjectID)
                                     .Build();
  return type;
}

const TRttiType *TContextData::RttiType() {
  static const TRttiType *type = TRttiClassBuilder<TContextData>(QStringLiteral("TContextData"))
                                     .Field(QStringLiteral("HasUsed"), &TContextData::HasUsed)
                                     .Field(QStringLiteral("WindowX"), &TContextData::WindowX)
                                     .Field(QStringLiteral("WindowY"), &TContextData::WindowY)
                                     .Field(QStringLiteral("UploadOnPreview"), &TContextData::UploadOnPreview)
                                     .Build();
  return type;
}

TBrioData::TBrioData() : FLastSelectProjectID(std::make_unique<TMapEntity>()) {}
TBrioData::~TBrioData() = default;

// Changes memory only; the choice reaches the disk with the next save.
void TBrioData::SetLastSelectProjectID(const QString &ATeamID, const QString &AProjectID) {
  FLastSelectProjectID->Push(ATeamID, AProjectID);
}

QString TBrioData::GetLastSelectProjectID(const QString &ATeamID) const { return FLastSelectProjectID->Get(ATeamID); }

const TRttiType *TBrioData::RttiType() {
  using V = TMemberVisibility;
  static const TRttiType *type =
      TRttiClassBuilder<TBrioData>(QStringLiteral("TBrioData"))
          .Field(QStringLiteral("FLastSelectProjectID"), &TBrioData::FLastSelectProjectID, V::mvPrivate)
          .Field(QStringLiteral("FPrivateAddress"), &TBrioData::FPrivateAddress, V::mvPrivate)
          .ObjectProperty<TMapEntity>(QStringLiteral("LastSelectProjectID"), &TBrioData::LastSelectProjectID)
          .Property<QString>(QStringLiteral("PrivateAddress"), &TBrioData::PrivateAddress,
                             &TBrioData::SetPrivateAddress)
          .Build();
  return type;
}

// ---- TAppOptions ----

TAppOptions::TAppOptions()
    : FTeam(std::make_unique<TTeamData>()), FProject(std::make_unique<TProjectData>()),
      FBrioData(std::make_unique<TBrioData>()), FContext(std::make_unique<TContextData>()) {}

TAppOptions::~TAppOptions() = default;

// The four records are registered with getters and no setters. FLeaveFile is not registered: it
// concerns this object and its file on disk, not the user's choices.
const TRttiType *TAppOptions::RttiType() {
  using V = TMemberVisibility;
  static const TRttiType *type = TRttiClassBuilder<TAppOptions>(QStringLiteral("TAppOptions"))
                                     .Field(QStringLiteral("FTeam"), &TAppOptions::FTeam, V::mvPrivate)
                                     .Field(QStringLiteral("FProject"), &TAppOptions::FProject, V::mvPrivate)
                                     .Field(QStringLiteral("FBrioData"), &TAppOptions::FBrioData, V::mvPrivate)
                                     .Field(QStringLiteral("FContext"), &TAppOptions::FContext, V::mvPrivate)
                                     .ObjectProperty<TTeamData>(QStringLiteral("Team"), &TAppOptions::Team)
                                     .ObjectProperty<TProjectData>(QStringLiteral("Project"), &TAppOptions::Project)
                                     .ObjectProperty<TBrioData>(QStringLiteral("BrioData"), &TAppOptions::BrioData)
                                     .ObjectProperty<TContextData>(QStringLiteral("Context"), &TAppOptions::Context)
                                     .Build();
  return type;
}

QString TAppOptions::FileName() { return GetAppDataDir() + QStringLiteral("/options.oco"); }

QByteArray TAppOptions::ToJson() const { return JsonSerializerOf<TAppOptions>().Serialize(*this); }

std::unique_ptr<TAppOptions> TAppOptions::LoadFromFile(const QString &AFileName) {
  // Whatever goes wrong, the program carries on with defaults; but a file
  // that holds the user's choices is never lost to the next save.
  if (!QFileInfo::exists(AFileName))
    return std::make_unique<TAppOptions>();
  // A successful read returns from inside the try block, so everything after that block is the
  // failure path and reason is set by then.
  QString reason;
  try {
    // Scoped to the try block so that the file is closed before it is set aside below; some
    // systems refuse to move an open file.
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly)) {
      reason = QStringLiteral("Cannot open the file: ") + file.errorString();
    } else {
      const QByteArray text = file.readAll();
      // readAll has no failure result of its own: after an error it returns whatever it got.
      // Without this check a partial text would go to the parser and be reported as an invalid
      // document.
      if (file.error() != QFileDevice::NoError)
        reason = QStringLiteral("Cannot read the file: ") + file.errorString();
      else
        return JsonSerializerOf<TAppOptions>().Deserialize<TAppOptions>(text);
    }
  } catch (const std::exception &) {
    // The parser's message quotes the file; the log gets a plain reason.
    reason = QStringLiteral("The file is not a valid options document.");
  }
  // Made before the attempt to move the file, so that the handler below has an object to flag.
  auto options = std::make_unique<TAppOptions>();
  QString outcome;
  try {
    const QString kept = SetAsideUnreadableFile(AFileName);
    outcome = QStringLiteral(" Kept as ") + QFileInfo(kept).fileName() + QStringLiteral("; the defaults are used.");
  } catch (const std::exception &E) {
    // Save checks this flag, SaveToFile does not. It lasts as long as this object; a later load
    // tries the file afresh.
    options->FLeaveFile = true;
    outcome = QStringLiteral(" It cannot be kept aside (") + ExceptionMessage(E) +
              QStringLiteral("), so it is left as it is and not written over.");
  }
  RootLogger()->Error(QStringLiteral("TAppOptions.Load ") + AFileName + QStringLiteral("  ") + reason + outcome);
  return options;
}

bool TAppOptions::SaveToFile(const QString &AFileName, QString *AError) const {
  QString error;
  try {
    // Serialized before the file is opened, so an exception here leaves the disk untouched and
    // ends as a plain false.
    const QByteArray text = ToJson();
    // Written beside the old file and renamed over it, so a crash leaves
    // either the old or the new options, never half a file.
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly)) {
      error = file.errorString();
    } else if (file.write(text) != text.size()) {
      error = file.errorString();
      // A short write, as on a full disk, must not replace the good file; cancelling makes sure
      // the partial copy is discarded.
      file.cancelWriting();
    } else if (!file.commit()) {
      error = file.errorString();
    } else {
      return true;
    }
  } catch (const std::exception &E) {
    error = ExceptionMessage(E);
  }
  // Written on failure only; after a success the caller's string keeps its old content.
  if (AError)
    *AError = error;
  return false;
}

void TAppOptions::Save() const {
  if (FLeaveFile)
    return;
  // The user is not bothered; the log keeps the trace.
  const QString fileName = FileName();
  QString error;
  if (!SaveToFile(fileName, &error))
    RootLogger()->Error(QStringLiteral("TAppOptions.Save ") + fileName + QStringLiteral("  ") + error);
}

namespace {
// Starts as null before any dynamic initialization runs, so AppOptions() can be called even while
// other globals are being set up.
std::unique_ptr<TAppOptions> GAppOptions;
}

// The pointer is owned here and dies with FreeAppOptions(), so fetch it anew instead of keeping
// it. The check takes no lock.
TAppOptions *AppOptions() {
  if (!GAppOptions)
    GAppOptions = TAppOptions::LoadFromFile(TAppOptions::FileName());
  return GAppOptions.get();
}

// Does not save: changes made since the last save are gone, and the next AppOptions() reads the
// file again.
void FreeAppOptions() { GAppOptions.reset(); }

namespace {
// The service model sits below the options and cannot reach them: they hand
// it what it remembers as soon as the program loads, before any model exists.
// (Any program that reaches the options links this file, and so this.)
[[maybe_unused]] const bool GModelMemoryHandedOver = [] {
  // The callbacks look up AppOptions() each time they run, so registering them reads no file, and
  // they still work after FreeAppOptions(). Setting the address changes memory only.
  SetBrioModelMemory({[] { return AppOptions()->Team()->TeamID; }, [] { return AppOptions()->Project()->ProjectID; },
                      [](const QString &AAddress) { AppOptions()->BrioData()->SetPrivateAddress(AAddress); }});
  // The value only gives the constant something to be initialized with, which is what makes the
  // registration run at load.
  return true;
}();
} // namespace
