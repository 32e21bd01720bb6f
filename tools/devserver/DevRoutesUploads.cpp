// Uploads and published sites. The change check compares the client hash
// with the last upload's. The upload streams its archive into the staging
// folder (only for a caller who may upload into the project), unpacks it
// beside the published copy and swaps it in by renames, so the previous
// upload is served whole until the new one is complete; the archive is kept
// under "uploads". The project page signs the browser in with a cookie and
// serves the published prototype.
#include "DevRoutes.h"

#include "DevCapture.h"
#include "DevPages.h"
#include "DevText.h"
#include "DevZip.h"

#include <algorithm>
#include <fstream>
#include <istream>
#include <memory>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace BrioDev {

namespace {
// Staging, uploads and sites all lie below the data folder because files move on from here by
// rename, which does not work across file systems.
fs::path StagingDir(const TDevServerOptions &AOptions) { return PathFromUtf8(AOptions.DataDir) / "staging"; }
fs::path SiteRoot(const TDevServerOptions &AOptions, const std::string &AProjectID) {
  return PathFromUtf8(AOptions.DataDir) / "sites" / AProjectID;
}

// Nothing returned means access is granted, and AOut is filled in that case alone. ACall.User must
// be set before the call, since it is read unchecked.
std::optional<TReply> AccessibleProject(TDevStore &AStore, const TCall &ACall, const std::string &AID,
                                        TProjectRow &AOut) {
  auto project = AStore.FindProject(AID);
  if (!project)
    return Refuse(Code::NotFound, "no project with the id " + AID);
  if (!AStore.IsMember(ACall.User->ID, project->TeamID))
    return Refuse(Code::Forbidden, "you are not a member of this project's team");
  AOut = *project;
  return std::nullopt;
}

TReply ShouldUpdate(TDevStore &AStore, TCall &ACall) {
  TProjectRow project;
  if (auto refusal = AccessibleProject(AStore, ACall, ACall.Req.matches[1], project))
    return *refusal;
  if (project.IsAppSet)
    return Refuse(Code::BadInput, "an app set holds no prototype");
  const std::string hash = ACall.Seen.Query("clientHash");
  TReply r;
  // A project without a stored hash asks for an upload whatever the client sends. With "ab"
  // stored, "ab" gives false and "cd" gives true.
  r.Payload = {{"shouldUpdate", project.LastClientHash.empty() || project.LastClientHash != hash}};
  return r;
}

TReply Import(TDevRouter &ARouter, std::mutex &APublishLock, TCall &ACall) {
  TDevStore &store = ARouter.Store();
  const TDevServerOptions &options = ARouter.Options();
  TProjectRow project;
  if (auto refusal = AccessibleProject(store, ACall, ACall.Req.matches[1], project))
    return *refusal;
  if (project.IsAppSet)
    return Refuse(Code::BadInput, "an app set cannot hold a prototype");
  TBodyFile *file = nullptr;
  // The first part named "file" counts. The pointer leads into the body's own list, which must not
  // grow or shrink while it is in use.
  for (auto &f : ACall.Body.Files)
    if (f.Field == "file") {
      file = &f;
      break;
    }
  if (!file)
    return Refuse(Code::BadInput, "the upload has no file part named \"file\"");
  if (ACall.Body.WriteFailed || file->Path.empty())
    return Refuse(Code::ServerError, "the archive could not be stored (is the disk full?)");
  const std::string hash = ACall.Seen.Form("clientHash");

  // Unpacked beside the published copy, then swapped in by renames, so the
  // previous upload is served whole until the new one is complete.
  const fs::path root = SiteRoot(options, project.ID);
  const std::string stamp = RandomAlnum(8);
  // The name prefixes "staging-" and "old-" are what RecoverUploads looks for after a crash, so
  // they must change there too. The random stamp keeps uploads running at the same time out of
  // each other's folders.
  const fs::path staging = root / ("staging-" + stamp);
  std::string error;
  std::size_t files = 0;
  // Unpacking, the slow part, happens before the lock is taken, so a big archive does not hold up
  // other people's publishing.
  const TUnzipResult unpacked =
      UnpackArchiveFile(file->Path, staging, {options.MaxArchiveEntries, options.MaxUnpackedBytes}, error, files);
  switch (unpacked) {
  case TUnzipResult::Ok:
    break;
  case TUnzipResult::NotZip:
    return Refuse(Code::NotZip, error);
  case TUnzipResult::UnsafeName:
    return Refuse(Code::UnsafeArchive, error);
  case TUnzipResult::TooLarge:
    return Refuse(Code::TooLarge, error);
  case TUnzipResult::Failed:
    return Refuse(Code::ServerError, error);
  }
  std::error_code ec;
  // One lock for all projects covers the numbering, the renames and the record, so two uploads to
  // a project cannot mix their steps and the recorded hash belongs to the copy that is published.
  std::lock_guard g(APublishLock);
  const fs::path archiveDir = PathFromUtf8(options.DataDir) / "uploads" / project.ID;
  // A failure here is not looked at, because the rename below then fails as well and sets ec
  // afresh.
  fs::create_directories(archiveDir, ec);
  const fs::path archive = archiveDir / (std::to_string(store.NextUploadNumber(project.ID)) + "-" + stamp + ".zip");
  fs::rename(file->Path, archive, ec);
  if (ec) {
    fs::remove_all(staging, ec);
    return Refuse(Code::ServerError, "the archive could not be stored");
  }
  // The archive has moved, so the body's path no longer names a file.
  file->Path.clear();
  const fs::path current = root / "current";
  const fs::path old = root / ("old-" + stamp);
  const bool hadCurrent = fs::exists(current);
  // The published folder has to move away first, since a folder cannot be renamed onto one that
  // has content. A first upload has none and skips this step. If this rename fails, ec keeps the
  // next one from running.
  if (hadCurrent)
    fs::rename(current, old, ec);
  if (!ec)
    fs::rename(staging, current, ec);
  if (ec) {
    std::error_code ignored;
    // Current is missing only when the first rename worked and the second did not; then the
    // previous copy goes back. If the first one failed, it never left its place.
    if (hadCurrent && !fs::exists(current))
      fs::rename(old, current, ignored);
    fs::remove_all(staging, ignored);
    fs::remove(archive, ignored);
    return Refuse(Code::ServerError, "the prototype could not be published");
  }
  // Deleted only now that the new copy is in place. Should this fail, the next start sweeps up
  // what is left.
  fs::remove_all(old, ec);
  // Recorded last, so a failed upload does not change the stored hash and the change check goes on
  // asking for the prototype.
  store.RecordUpload(project.ID, hash, Utf8FromPath(archive), static_cast<int64_t>(file->Size));
  TReply r;
  r.Message = "upload succeeded";
  r.Payload = {{"_id", project.ID}, {"clientHash", hash}, {"files", files}};
  return r;
}

// The upload's own road: the archive streams into the staging folder, but
// only for a caller who may upload into the project; anyone else's body is
// read and dropped. The checks are made again once the body is in.
void RegisterUpload(TDevRouter &ARouter, std::mutex &APublishLock) {
  // The early check and the final handling share this rule, so they cannot drift apart.
  const TRule rule{true, false, TAuth::User};
  const TApiHandler handler = [&ARouter, &APublishLock](TCall &c) { return Import(ARouter, APublishLock, c); };
  ARouter.Server().Post(
      TDevRouter::ApiPattern("app/([^/]+)/importFromAxureHTML"),
      [&ARouter, rule, handler](const httplib::Request &req, httplib::Response &res,
                                const httplib::ContentReader &reader) {
        const TDevServerOptions &options = ARouter.Options();
        TBody body;
        body.TooLargeMessage = req.is_multipart_form_data()
                                   ? "the archive is larger than the service accepts (" +
                                         HumanSize(options.MaxUploadBytes) + "); make the prototype smaller"
                                   : "the upload must be a multipart form with the archive in a part named \"file\"";
        // Stays empty unless every check below passes; this is what decides whether ReadBody keeps
        // the archive.
        fs::path storeDir;
        try {
          TBody none;
          // The body has not been read yet, so the call is described from its address and headers,
          // with an empty body in its place.
          const TCapturedRequest head = ARouter.Capture().Describe(req, none);
          std::optional<TUserRow> user;
          TProjectRow project;
          TCall call{req, head, std::nullopt, none};
          if (!ARouter.Check(rule, head, user, false)) {
            // Needed before AccessibleProject, which reads the user.
            call.User = user;
            if (!AccessibleProject(ARouter.Store(), call, req.matches[1], project) && !project.IsAppSet)
              storeDir = StagingDir(options);
          }
        } catch (const std::exception &) {
          // An error in the early check must not end the request here: the body is still read,
          // without being kept, and Handle makes the reply.
          storeDir.clear();
        }
        ARouter.ReadBody(req, res, reader, body, options.MaxFormBytes, storeDir, options.MaxUploadBytes);
        ARouter.Handle(req, res, rule, body, handler);
      });
}

void Html(httplib::Response &ARes, const std::string &APage) { ARes.set_content(APage, "text/html; charset=utf-8"); }

// The project page: a token in the address (the client's "view the project"
// link) becomes a cookie for the project's folder, and the browser goes on to
// the prototype's start page.
void RegisterProjectPage(TDevRouter &ARouter) {
  ARouter.Page(
      "GET", "/gotomyapps", [&ARouter](const httplib::Request &, const TCapturedRequest &seen, httplib::Response &res) {
        TDevStore &store = ARouter.Store();
        const std::string appID = seen.Query("appID");
        const auto user = store.UserOfToken(seen.Query("token"));
        const auto project = store.FindProject(appID);
        // A bad token, an unknown project and a foreign team all get the same page, so it does not
        // reveal which projects exist. Passing also means that appID is one the store knows before
        // it becomes part of a folder path.
        if (!user || !project || !store.IsMember(user->ID, project->TeamID)) {
          res.status = 403;
          return Html(res, MessagePage("Not available", "Sign in again in Brio for Axure, then open the project."));
        }
        const fs::path site = PublishedSite(ARouter.Options(), appID);
        std::string start;
        // The order is the preference: a prototype with both files opens at start.html.
        for (const char *candidate : {"start.html", "index.html"})
          if (fs::is_regular_file(site / candidate)) {
            start = candidate;
            break;
          }
        if (start.empty())
          return Html(res, MessagePage(project->Name, "Nothing has been uploaded to this project yet."));
        // The path ties the cookie to this project's folder, so projects opened with different
        // tokens do not overwrite each other's cookie. It must keep matching the view route below.
        // HttpOnly hides the token from the prototype's own scripts.
        res.set_header("Set-Cookie",
                       "brio_view=" + seen.Query("token") + "; Path=/view/" + appID + "/; HttpOnly; SameSite=Lax");
        res.set_redirect("/view/" + appID + "/" + start);
      });
  ARouter.Page("GET", R"(/view/([0-9a-f]{24})/(.*))",
               [&ARouter](const httplib::Request &req, const TCapturedRequest &seen, httplib::Response &res) {
                 TDevStore &store = ARouter.Store();
                 const std::string appID = req.matches[1];
                 std::string token;
                 std::istringstream cookies(seen.Header("Cookie"));
                 // For "a=1; brio_view=T9" the second item starts with a blank, so start is 1, the
                 // ten characters of the name and its equals sign match, and the token is what
                 // follows from position 11.
                 for (std::string item; std::getline(cookies, item, ';');) {
                   const auto start = item.find_first_not_of(' ');
                   if (start != std::string::npos && item.compare(start, 10, "brio_view=") == 0)
                     token = item.substr(start + 10);
                 }
                 const auto user = store.UserOfToken(token);
                 const auto project = store.FindProject(appID);
                 // Checked for every file and not just when the project is opened, so someone who
                 // leaves the team loses access at the next request, cookie or not.
                 if (!user || !project || !store.IsMember(user->ID, project->TeamID)) {
                   res.status = 403;
                   return Html(res, MessagePage("Not available", "Open the project from Brio for Axure."));
                 }
                 const std::string rel = req.matches[2];
                 // A path that ends in a slash names a folder, and folders are not listed.
                 if (!IsSafeEntryName(rel) || rel.back() == '/') {
                   res.status = 404;
                   return Html(res, MessagePage("Not found", "No such page."));
                 }
                 const fs::path site = PublishedSite(ARouter.Options(), appID);
                 const fs::path file = site / PathFromUtf8(rel);
                 std::error_code ec;
                 const fs::path canonical = fs::weakly_canonical(file, ec);
                 const fs::path base = fs::weakly_canonical(site, ec);
                 // Both paths have their links resolved and are compared folder by folder, so a
                 // link leading out of the site is refused, and "current2" does not pass for
                 // "current" as it would in a plain text comparison. Reaching the end of base
                 // means that the file lies below it.
                 const auto [end, _] = std::mismatch(base.begin(), base.end(), canonical.begin(), canonical.end());
                 if (ec || end != base.end() || !fs::is_regular_file(canonical)) {
                   res.status = 404;
                   return Html(res, MessagePage("Not found", "No such page."));
                 }
                 // Streamed from the file: a prototype may hold files of any size.
                 auto in = std::make_shared<std::ifstream>(canonical, std::ios::binary);
                 const std::uint64_t size = fs::file_size(canonical, ec);
                 if (ec || !*in) {
                   res.status = 404;
                   return Html(res, MessagePage("Not found", "No such page."));
                 }
                 // The library calls this repeatedly after the handler has returned; the shared
                 // pointer keeps the file open until then.
                 res.set_content_provider(static_cast<std::size_t>(size), ContentTypeOf(canonical),
                                          [in](std::size_t AOffset, std::size_t ALength, httplib::DataSink &ASink) {
                                            // At most 256 KiB a call: a file of 600 KiB goes out
                                            // as 256, 256 and 88.
                                            std::vector<char> buffer(std::min<std::size_t>(ALength, 256 * 1024));
                                            in->seekg(static_cast<std::streamoff>(AOffset));
                                            in->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                                            const std::streamsize got = in->gcount();
                                            // Reading nothing, as when the file has become
                                            // shorter, returns false and ends the transfer.
                                            return got > 0 && ASink.write(buffer.data(), static_cast<std::size_t>(got));
                                          });
               });
}
} // namespace

// Import and RecoverUploads spell the name "current" themselves, so a change here has to be made
// there as well.
fs::path PublishedSite(const TDevServerOptions &AOptions, const std::string &AProjectID) {
  return SiteRoot(AOptions, AProjectID) / "current";
}

void RegisterUploadRoutes(TDevRouter &ARouter, std::mutex &APublishLock) {
  TDevStore &store = ARouter.Store();
  RegisterUpload(ARouter, APublishLock);
  ARouter.Api("GET", "app/([^/]+)/shouldUpdate", {}, [&store](TCall &c) { return ShouldUpdate(store, c); });
  RegisterProjectPage(ARouter);
}

// A start after a crash: unfinished uploads are dropped, and a project
// caught between the two renames of publishing gets its previous copy back.
void RecoverUploads(const TDevServerOptions &AOptions) {
  const fs::path stagingDir = StagingDir(AOptions);
  std::error_code ec;
  fs::remove_all(stagingDir, ec);
  fs::create_directories(stagingDir, ec);
  // The result of the removal was overwritten by the creation, so only a missing staging folder
  // stops the start. A folder that already exists is no error.
  if (ec)
    throw std::runtime_error("cannot create " + Utf8FromPath(stagingDir) + ": " + ec.message());
  const fs::path sites = PathFromUtf8(AOptions.DataDir) / "sites";
  if (!fs::is_directory(sites, ec))
    return;
  for (const auto &site : fs::directory_iterator(sites, ec)) {
    if (!site.is_directory(ec))
      continue;
    std::vector<fs::path> olds;
    // The old copies are only collected here, because whether one is still needed depends on
    // whether current exists.
    for (const auto &entry : fs::directory_iterator(site.path(), ec)) {
      const std::string name = Utf8FromPath(entry.path().filename());
      if (name.rfind("staging-", 0) == 0)
        fs::remove_all(entry.path(), ec);
      else if (name.rfind("old-", 0) == 0)
        olds.push_back(entry.path());
    }
    const fs::path current = site.path() / "current";
    // No current but an old copy means the crash fell between the two renames. With neither, the
    // first upload never finished and there is nothing to bring back.
    if (!fs::exists(current) && !olds.empty()) {
      auto newest = std::max_element(olds.begin(), olds.end(), [](const fs::path &a, const fs::path &b) {
        std::error_code e;
        return fs::last_write_time(a, e) < fs::last_write_time(b, e);
      });
      fs::rename(*newest, current, ec);
      // Taken off the list even if the rename failed, so the loop below cannot delete the only
      // copy left.
      olds.erase(newest);
    }
    for (const fs::path &old : olds)
      fs::remove_all(old, ec);
  }
}

} // namespace BrioDev
