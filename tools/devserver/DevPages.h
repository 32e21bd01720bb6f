// The web pages of the stand-in service.
#pragma once

#include <string>

namespace BrioDev {
std::string HtmlEscape(const std::string &AText);
// ABodyHtml is inserted as markup, so the caller escapes plain text in it; ATitle is plain text
// and is escaped inside.
std::string Page(const std::string &ATitle, const std::string &ABodyHtml);
std::string MessagePage(const std::string &ATitle, const std::string &AText);
std::string HomePage(const std::string &AWebAddress);
std::string AppPage();
std::string SupportPage(const std::string &AMailbox);
std::string HelpPage(const std::string &APageNumber);
std::string DownloadPage(const std::string &AVersion);
std::string SignUpPage(const std::string &AError);
std::string ForgotPasswordPage();
std::string ResetPasswordPage(const std::string &ACode, const std::string &AError);
// Both tests take the text as it stands: a blank before or after it makes them fail.
bool IsMobileAccount(const std::string &AText);
bool IsEmailAccount(const std::string &AText);
} // namespace BrioDev
