// The web site (home, app, support, help and download pages) and the
// plug-in update check, which points at the download page of the latest
// version.
#include "DevRoutes.h"

#include "DevPages.h"

#include "BrioConfig.h"

#include <sstream>

namespace BrioDev {

namespace {
// Dotted version numbers compared part by part ("1.0.10" > "1.0.9").
int CompareVersions(const std::string &A, const std::string &B) {
  // A version that runs out of parts counts as 0 from there on, so "1.0" equals "1.0.0" and is
  // older than "1.0.1".
  std::istringstream a(A), b(B);
  for (;;) {
    std::string pa, pb;
    const bool ha = static_cast<bool>(std::getline(a, pa, '.'));
    const bool hb = static_cast<bool>(std::getline(b, pb, '.'));
    if (!ha && !hb)
      return 0;
    long va = 0, vb = 0;
    try {
      va = ha ? std::stol(pa) : 0;
      vb = hb ? std::stol(pb) : 0;
    } catch (...) {
      // std::stol throws for a part that does not start with a number or does not fit a long. That
      // pair of parts is then compared as text, and the result stands for the whole version.
      return pa.compare(pb) < 0 ? -1 : (pa == pb ? 0 : 1);
    }
    if (va != vb)
      return va < vb ? -1 : 1;
  }
}

TReply CheckPlugin(const TDevRouter &ARouter, const TPluginRelease &ARelease, TCall &ACall) {
  // Read once, so the message, the address and the payload name the same version even if
  // SetVersion runs meanwhile.
  const std::string latest = ARelease.Version();
  const std::string version = ACall.Seen.Query("version");
  if (version.empty())
    return Refuse(Code::BadInput, "version is required");
  TReply r;
  // A client that is newer than the release is also told that it has the latest version.
  if (CompareVersions(version, latest) < 0) {
    r.Code = 1;
    r.Message = "Version " + latest + " is available.";
    r.Payload = {{"pageURL", ARouter.Web() + "/download?version=" + latest}, {"version", latest}};
  } else {
    r.Message = "You are using the latest version.";
  }
  return r;
}

void Html(httplib::Response &ARes, const std::string &APage) { ARes.set_content(APage, "text/html; charset=utf-8"); }
} // namespace

std::string TPluginRelease::Version() const {
  // Returns a copy made under the lock; a reference would let callers read the text while
  // SetVersion changes it.
  std::lock_guard g(FLock);
  return FVersion;
}

void TPluginRelease::SetVersion(const std::string &AVersion) {
  std::lock_guard g(FLock);
  FVersion = AVersion;
}

// Must not take FLock itself: Version() does, and a std::mutex locked twice by one thread is
// undefined behaviour.
std::string TPluginRelease::PageURL(const std::string &AWeb) const { return AWeb + "/download?version=" + Version(); }

void RegisterSiteRoutes(TDevRouter &ARouter, TPluginRelease &ARelease) {
  ARouter.Api("GET", "software/checkUpdateForBrioPlugin", {true, true, TAuth::AnyToken},
              [&ARouter, &ARelease](TCall &c) { return CheckPlugin(ARouter, ARelease, c); });

  ARouter.Page("GET", "/", [&ARouter](const httplib::Request &, const TCapturedRequest &, httplib::Response &res) {
    Html(res, HomePage(ARouter.Web()));
  });
  ARouter.Page("GET", "/app", [](const httplib::Request &, const TCapturedRequest &, httplib::Response &res) {
    Html(res, AppPage());
  });
  ARouter.Page("GET", "/support", [](const httplib::Request &, const TCapturedRequest &, httplib::Response &res) {
    Html(res, SupportPage(BrioConfig::SupportEmail));
  });
  // Matches "/help" and "/help/p/12", each with or without a final slash. Without a page number
  // the group is unmatched and the page gets an empty text.
  ARouter.Page("GET", R"(/help(?:/p/(\d+))?/?)",
               [](const httplib::Request &req, const TCapturedRequest &, httplib::Response &res) {
                 Html(res, HelpPage(req.matches[1]));
               });
  ARouter.Page("GET", "/download", [](const httplib::Request &, const TCapturedRequest &seen, httplib::Response &res) {
    Html(res, DownloadPage(seen.Query("version")));
  });
}

} // namespace BrioDev
