// The identifiers of every interface text and the table that holds one text
// per identifier.
#pragma once

#include <QString>

#include <array>
#include <cstddef>

enum class TOrcaMessageID {
  msgOK,
  msgCancel,
  msgYes,
  msgNo,
  msgPassword,
  msgLogin,
  msgLoginAddress,
  msgLoginAccountPromt,
  msgLoginWeChat,
  msgLoginRegister,
  msgLoginForgotPassword,
  msgLoginViewTutorial,
  msgLoginAccountInValidateHint,
  msgLoginAddressInValidateHint,
  msgLoginWeChatScan,
  msgLoginError,
  msgTeamSetTeamAndProject,
  msgTeamStart,
  msgTeamGetTeamInfoFailedHint,
  msgTeamGetProjectInfoFailedHint,
  msgNoAxurePreview,
  msgStartUpload,
  msgMyProjectLabel,
  msgSwitchTeam,
  msgSwitchAccount,
  msgSwitchPort,
  msgNewProjectPlaceHolder,
  msgPrivateProject,
  msgTeamProject,
  msgLatestVersion,
  msgGettingFiles,
  msgCheckingNeedUpdate,
  msgUploading,
  msgNoNeedUpload,
  msgUploadSuccess,
  msgViewProject,
  msgEmptyProjectName,
  msgNoSelectedProject,
  msgNoSelectedTeam,
  msgNoProject,
  msgPortInputPlaceHolder,
  msgCreateProjectSuccess,
  msgCreateProjectFailed,
  msgAxureServerError,
  msgCheckUpdateFailed,
  msgUploadFailed,
  msgInputPortError,
  msgNewProject,
  msgRefresh,
  msgSettings,
  msgHomepage,
  msgNewVersionHint,
  msgErrorHint,
  msgErrorPrompt,
  msgSupport,
  msgFeedbackFailedHint,
  msgFeedbackSucceedHint,
  msgSubmit,
  // Added later: the language menu and the upload's pace.
  msgLanguage,
  msgUploadPace,
  msgUploadRetry,
  // Added later: uploading an export folder or zip, and the command line.
  msgUploadFolder,
  msgUploadFolderConfirm,
  msgSourceNotFound,
  msgSourceNoExport,
  msgSourceDamagedZip,
  msgSourceZipOutside,
  msgSourceZipTooLarge,
  msgNotSignedIn,
  msgUnknownTeam,
  msgUnknownProject,
  msgChooseExportFolder,
  // What changed since this computer's last upload of the project.
  msgPageChangedSummary,
  msgPagesChangedSummary,
  msgNoPageChanged,
  msgNoEarlierUpload,
  // The upload on every preview.
  msgAutoUpload,
  msgAutoUploadOn,
  msgAutoUploadedAt
};

constexpr std::size_t OrcaMessageCount = std::size_t(TOrcaMessageID::msgAutoUploadedAt) + 1;

// Every identifier in order, for loops.
const std::array<TOrcaMessageID, OrcaMessageCount> &AllOrcaMessageIDs();

// The identifier's name, "msgLoginAddress".
QString GetMsgName(TOrcaMessageID AID);
// Its key in the language files: the name without "msg", "LoginAddress".
QString GetMsgKey(TOrcaMessageID AID);

// One text per identifier.
class TOrcaMessageStrs {
public:
  QString &operator[](TOrcaMessageID AID) { return FItems[std::size_t(AID)]; }
  const QString &operator[](TOrcaMessageID AID) const { return FItems[std::size_t(AID)]; }
  bool operator==(const TOrcaMessageStrs &) const = default;

private:
  std::array<QString, OrcaMessageCount> FItems;
};
