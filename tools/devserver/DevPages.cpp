/*
 * Builds the service's HTML pages as strings and tests the form of account names. The page
 * functions hand a title and a body to Page, directly or through MessagePage, and Page adds the
 * shared head, styles and navigation. Page escapes the title but inserts the body as markup, so a
 * function that puts a value into the body runs it through HtmlEscape first. Nothing here keeps
 * state.
 */
#include "DevPages.h"

#include <regex>

namespace BrioDev {

// Replaces character by character in one pass, so the ampersands it writes are not escaped again:
// a<b becomes a&lt;b. Escaping a text twice would show the entities to the reader, so do it once,
// where the text enters the markup. Both kinds of quotes are covered, which makes the result fit
// for attribute values too.
std::string HtmlEscape(const std::string &AText) {
  std::string out;
  for (char c : AText) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&#39;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

std::string Page(const std::string &ATitle, const std::string &ABodyHtml) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + HtmlEscape(ATitle) +
         " - Brio (local)</title><style>body{font-family:sans-serif;max-width:40em;margin:3em auto;color:#333}"
         "input{display:block;margin:.3em 0 1em;padding:.4em;width:20em}.err{color:#b00}"
         "nav a{margin-right:1em}</style></head><body><nav><a href=\"/\">Home</a><a href=\"/app\">Apps</a>"
         "<a href=\"/help\">Help</a><a href=\"/support\">Support</a></nav><h1>" +
         HtmlEscape(ATitle) + "</h1>" + ABodyHtml + "</body></html>";
}

std::string MessagePage(const std::string &ATitle, const std::string &AText) {
  // AText is escaped here and the title in Page; callers pass both as plain text.
  return Page(ATitle, "<p>" + HtmlEscape(AText) + "</p>");
}

std::string HomePage(const std::string &AWebAddress) {
  return Page("Brio", "<p>This is the local stand-in of the Brio collaboration service at " + HtmlEscape(AWebAddress) +
                          ".</p><p><a href=\"/signup\">Create an account</a> or sign in from Brio for Axure.</p>");
}

std::string AppPage() {
  return Page("Your apps", "<p>Upload a prototype from Brio for Axure, then choose <em>view the project</em> to "
                           "open it here.</p>");
}

std::string SupportPage(const std::string &AMailbox) {
  // The mailbox appears twice, in the link's attribute and as its text, and the same escaping
  // serves both places.
  return Page("Support", "<p>Write to <a href=\"mailto:" + HtmlEscape(AMailbox) + "\">" + HtmlEscape(AMailbox) +
                             "</a> or send an error report from Brio for Axure.</p>");
}

std::string HelpPage(const std::string &APageNumber) {
  // The number changes the title alone, "7" giving "Help page 7"; the steps are the same for every
  // number. It needs no escaping here, as Page does that for titles.
  return Page(APageNumber.empty() ? "Help" : "Help page " + APageNumber,
              "<ol><li>Open your prototype in Axure RP and start its preview.</li>"
              "<li>Sign in to Brio for Axure, choose a team and a project.</li>"
              "<li>Press the upload button; when it is done, view the project in the browser.</li></ol>");
}

std::string DownloadPage(const std::string &AVersion) {
  // AVersion goes in unescaped because MessagePage escapes the whole sentence.
  return MessagePage("Download", "Brio for Axure " + AVersion + " is available.");
}

std::string SignUpPage(const std::string &AError) {
  // An empty AError means a first visit and leaves the error paragraph out. The form comes back
  // blank after an error, since the earlier input is not passed in.
  return Page("Sign up", (AError.empty() ? std::string() : "<p class=\"err\">" + HtmlEscape(AError) + "</p>") +
                             "<form method=\"post\" action=\"/signup\">"
                             "<label>E-mail address or mobile number<input name=\"account\" required></label>"
                             "<label>Name<input name=\"name\"></label>"
                             "<label>Password<input name=\"password\" type=\"password\" required></label>"
                             "<button type=\"submit\">Create account</button></form>");
}

std::string ForgotPasswordPage() {
  return Page("Reset password", "<form method=\"post\" action=\"/forgotpassword\">"
                                "<label>E-mail address or mobile number<input name=\"account\" required></label>"
                                "<button type=\"submit\">Send reset link</button></form>");
}

std::string ResetPasswordPage(const std::string &ACode, const std::string &AError) {
  // The code travels through the form in a hidden field, so the POST carries it along with the new
  // password. Unescaped, a quote in it would end the value attribute.
  return Page("Choose a new password",
              (AError.empty() ? std::string() : "<p class=\"err\">" + HtmlEscape(AError) + "</p>") +
                  "<form method=\"post\" action=\"/resetpassword\"><input type=\"hidden\" name=\"code\" value=\"" +
                  HtmlEscape(ACode) +
                  "\"><label>New password<input name=\"password\" type=\"password\" required></label>"
                  "<button type=\"submit\">Change password</button></form>");
}

// The whole text must match: a 1 and ten more digits, 11 in all. 12345678901 passes; a leading
// plus sign or a space fails.
bool IsMobileAccount(const std::string &AText) { return std::regex_match(AText, std::regex(R"(1\d{10})")); }

bool IsEmailAccount(const std::string &AText) {
  // The length is tested first, so the expression runs on at most 50 bytes. The domain needs at
  // least one label with a dot and then two or more letters: b.co passes, b and b.c do not.
  return AText.size() <= 50 && std::regex_match(AText, std::regex(R"([^\s@<>"]+@([A-Za-z0-9-]+\.)+[A-Za-z]{2,})"));
}

} // namespace BrioDev
