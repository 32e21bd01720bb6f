/*
 * Ties each message identifier to its textual name and to the shorter key derived from that name.
 * The identifier's numeric value is the index into one constant table, so the table and the
 * enumeration must keep the same order. GetMsgName reads the table and GetMsgKey cuts the prefix
 * off its result, while AllOrcaMessageIDs needs no names and counts through the values. Nothing
 * here changes after it is first built, so callers can ask in any order.
 */
#include "UMessageID.h"

namespace {
// Position is the only link between a name and its identifier: "msgOK" is at 0, "msgCancel" at 1,
// "msgYes" at 2. A name inserted in the middle without the same change to the enumeration shifts
// all the names after it onto the wrong identifiers, and the compiler does not notice. It rejects
// more names than OrcaMessageCount, but with fewer it silently fills the tail with null pointers.
// The spelling matters as well, since keys are cut from it: "msgLoginAccountPromt" gives
// "LoginAccountPromt", and correcting the word here would change the key.
constexpr std::array<const char *, OrcaMessageCount> Names = {"msgOK",
                                                              "msgCancel",
                                                              "msgYes",
                                                              "msgNo",
                                                              "msgPassword",
                                                              "msgLogin",
                                                              "msgLoginAddress",
                                                              "msgLoginAccountPromt",
                                                              "msgLoginWeChat",
                                                              "msgLoginRegister",
                                                              "msgLoginForgotPassword",
                                                              "msgLoginViewTutorial",
                                                              "msgLoginAccountInValidateHint",
                                                              "msgLoginAddressInValidateHint",
                                                              "msgLoginWeChatScan",
                                                              "msgLoginError",
                                                              "msgTeamSetTeamAndProject",
                                                              "msgTeamStart",
                                                              "msgTeamGetTeamInfoFailedHint",
                                                              "msgTeamGetProjectInfoFailedHint",
                                                              "msgNoAxurePreview",
                                                              "msgStartUpload",
                                                              "msgMyProjectLabel",
                                                              "msgSwitchTeam",
                                                              "msgSwitchAccount",
                                                              "msgSwitchPort",
                                                              "msgNewProjectPlaceHolder",
                                                              "msgPrivateProject",
                                                              "msgTeamProject",
                                                              "msgLatestVersion",
                                                              "msgGettingFiles",
                                                              "msgCheckingNeedUpdate",
                                                              "msgUploading",
                                                              "msgNoNeedUpload",
                                                              "msgUploadSuccess",
                                                              "msgViewProject",
                                                              "msgEmptyProjectName",
                                                              "msgNoSelectedProject",
                                                              "msgNoSelectedTeam",
                                                              "msgNoProject",
                                                              "msgPortInputPlaceHolder",
                                                              "msgCreateProjectSuccess",
                                                              "msgCreateProjectFailed",
                                                              "msgAxureServerError",
                                                              "msgCheckUpdateFailed",
                                                              "msgUploadFailed",
                                                              "msgInputPortError",
                                                              "msgNewProject",
                                                              "msgRefresh",
                                                              "msgSettings",
                                                              "msgHomepage",
                                                              "msgNewVersionHint",
                                                              "msgErrorHint",
                                                              "msgErrorPrompt",
                                                              "msgSupport",
                                                              "msgFeedbackFailedHint",
                                                              "msgFeedbackSucceedHint",
                                                              "msgSubmit",
                                                              "msgLanguage",
                                                              "msgUploadPace",
                                                              "msgUploadRetry",
                                                              "msgUploadFolder",
                                                              "msgUploadFolderConfirm",
                                                              "msgSourceNotFound",
                                                              "msgSourceNoExport",
                                                              "msgSourceDamagedZip",
                                                              "msgSourceZipOutside",
                                                              "msgSourceZipTooLarge",
                                                              "msgNotSignedIn",
                                                              "msgUnknownTeam",
                                                              "msgUnknownProject",
                                                              "msgChooseExportFolder",
                                                              "msgPageChangedSummary",
                                                              "msgPagesChangedSummary",
                                                              "msgNoPageChanged",
                                                              "msgNoEarlierUpload",
                                                              "msgAutoUpload",
                                                              "msgAutoUploadOn",
                                                              "msgAutoUploadedAt"};
} // namespace

// Lets callers walk through the identifiers in numeric order, for instance to handle every message
// in turn. The reference stays valid between calls because the array is static, so there is no
// need to copy it.
const std::array<TOrcaMessageID, OrcaMessageCount> &AllOrcaMessageIDs() {
  // The lambda runs on the first call only; the language makes that initialisation safe when
  // several threads arrive at once, and afterwards the array is constant.
  static const auto ids = [] {
    std::array<TOrcaMessageID, OrcaMessageCount> all{};
    // Casting the index relies on the enumeration running from 0 without gaps: entry 0 is the
    // identifier of "msgOK", entry 1 that of "msgCancel". An enumerator given an explicit value of
    // its own would break this as well as the name table.
    for (std::size_t i = 0; i < OrcaMessageCount; ++i)
      all[i] = TOrcaMessageID(i);
    return all;
  }();
  return ids;
}

// The bounds-checked at() makes a value outside the table raise std::out_of_range instead of
// reading past its end. The names are plain ASCII, so the Latin-1 conversion keeps them exactly,
// and the caller gets a string of its own.
QString GetMsgName(TOrcaMessageID AID) { return QLatin1String(Names.at(std::size_t(AID))); }

// Drops the first three characters without looking at them: "msgUploadRetry" becomes
// "UploadRetry". Each name must therefore begin with "msg", or its key would lose letters that
// belong to it. An identifier out of range fails in GetMsgName before anything is cut.
QString GetMsgKey(TOrcaMessageID AID) { return GetMsgName(AID).mid(3); }
