// The route families of the stand-in service, one unit each. Every family
// registers its routes on a starting server through the shared road of
// DevRouter.h; whatever its routes share beyond the store lives in a small
// object of its own that outlives restarts. DevServer.cpp calls them in turn.
#pragma once

#include "DevRouter.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>

namespace BrioDev {

// ---- Accounts and tokens (DevRoutesAccounts.cpp): the password sign-in, and
// the web pages to sign up and to reset a password.
void RegisterAccountRoutes(TDevRouter &ARouter);
// A user as the replies that sign someone in describe them.
nlohmann::json UserJson(const TUserRow &AUser);

// ---- Teams and projects (DevRoutesProjects.cpp): a user's teams, a team's
// projects with their app sets, and new projects.
void RegisterProjectRoutes(TDevRouter &ARouter);

// ---- Uploads and published sites (DevRoutesUploads.cpp): the change check,
// the upload (streamed to disk, unpacked, published by renames) and the
// uploaded prototype served behind the project page.
void RegisterUploadRoutes(TDevRouter &ARouter, std::mutex &APublishLock);
// At every start, before serving: drops unfinished uploads and mends a
// publishing that a crash cut short.
void RecoverUploads(const TDevServerOptions &AOptions);
// The folder the project's prototype is published in.
std::filesystem::path PublishedSite(const TDevServerOptions &AOptions, const std::string &AProjectID);

// ---- QR-code sign-in (DevRoutesQRCode.cpp): tickets, their pictures, and the
// poll that redeems a confirmed ticket.
void RegisterQRCodeRoutes(TDevRouter &ARouter);
// Confirms a ticket for an account, as a phone would; false when either is unknown.
bool ConfirmTicket(TDevStore &AStore, const std::string &ATicket, const std::string &AAccount);

// ---- Error reports (DevRoutesReports.cpp): stored anonymously, a few per
// computer and minute.
class TReportLimiter {
public:
  // False when the address sent its share of reports within the last minute.
  bool Allow(const std::string &AAddress, std::int64_t ANow, int APerMinute);

private:
  std::mutex FLock;
  std::unordered_map<std::string, std::deque<std::int64_t>> FTimes; // per client address
};
void RegisterReportRoutes(TDevRouter &ARouter, TReportLimiter &ALimiter);

// ---- The web site and the plug-in update check (DevRoutesSite.cpp).
class TPluginRelease {
public:
  explicit TPluginRelease(std::string AVersion) : FVersion(std::move(AVersion)) {}
  std::string Version() const;
  void SetVersion(const std::string &AVersion);
  // Where the web site offers the latest version.
  std::string PageURL(const std::string &AWeb) const;

private:
  mutable std::mutex FLock;
  std::string FVersion;
};
void RegisterSiteRoutes(TDevRouter &ARouter, TPluginRelease &ARelease);

// ---- Administration (DevRoutesAdmin.cpp): the admin secret and the calls
// that need it.
std::filesystem::path AdminSecretFile(const TDevServerOptions &AOptions);
// The secret from its file, which is made on the first start; throws when
// it cannot be made or read.
std::string LoadAdminSecret(const std::filesystem::path &AFile);
void RegisterAdminRoutes(TDevRouter &ARouter, const std::string &ASecret);

} // namespace BrioDev
