// Administration: a secret kept in the data folder, readable by its owner
// only, and the call that needs it: confirming a QR-code sign-in as an
// account. Anyone else on the machine could otherwise sign in as anyone.
#include "DevRoutes.h"

#include "DevCapture.h"
#include "DevStore.h"
#include "DevText.h"

#include <openssl/crypto.h>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <stdexcept>

namespace fs = std::filesystem;

namespace BrioDev {

namespace {
constexpr const char AdminSecretHeader[] = "X-Brio-Admin-Secret";

// Writes AText into AFile when no such file exists yet, created readable
// and writable by its owner alone (on Windows the folder's access rights
// keep it private). Leaves an existing file alone.
void CreateOwnerOnlyFile(const fs::path &AFile, const std::string &AText) {
#ifdef _WIN32
  const int fd = ::_wopen(AFile.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0)
    return;
  const bool written =
      ::_write(fd, AText.data(), static_cast<unsigned>(AText.size())) == static_cast<int>(AText.size());
  ::_close(fd);
#else
  const int fd = ::open(AFile.c_str(), O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
  if (fd < 0)
    return;
  const bool written = ::write(fd, AText.data(), AText.size()) == static_cast<ssize_t>(AText.size());
  ::close(fd);
#endif
  if (!written) {
    std::error_code ec;
    fs::remove(AFile, ec);
    throw std::runtime_error("cannot write " + Utf8FromPath(AFile));
  }
}
} // namespace

fs::path AdminSecretFile(const TDevServerOptions &AOptions) { return PathFromUtf8(AOptions.DataDir) / "admin-secret"; }

std::string LoadAdminSecret(const fs::path &AFile) {
  CreateOwnerOnlyFile(AFile, RandomAlnum(40));
  std::error_code ec;
  fs::permissions(AFile, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  std::string secret = ReadFile(AFile);
  while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r' || secret.back() == ' '))
    secret.pop_back();
  if (secret.size() < 16)
    throw std::runtime_error("the admin secret in " + Utf8FromPath(AFile) + " is missing or too short");
  return secret;
}

void RegisterAdminRoutes(TDevRouter &ARouter, const std::string &ASecret) {
  // Captured like every request; injected faults do not apply to it.
  ARouter.Server().Post(
      "/admin/qrcode/confirm",
      [&ARouter, &ASecret](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
        TBody body;
        ARouter.ReadBody(req, res, reader, body, ARouter.Options().MaxFormBytes);
        const TCapturedRequest seen = ARouter.Capture().Describe(req, body);
        ARouter.Capture().Remember(seen);
        const std::string given = seen.Header(AdminSecretHeader);
        if (ASecret.empty() || given.size() != ASecret.size() ||
            CRYPTO_memcmp(given.data(), ASecret.data(), given.size()) != 0) {
          TDevRouter::Send(res, Refuse(Code::Forbidden, std::string("the header ") + AdminSecretHeader +
                                                            " must carry the secret kept in " +
                                                            Utf8FromPath(AdminSecretFile(ARouter.Options()))));
          res.status = 403;
          return;
        }
        std::string ticket = seen.Form("ticket"), account = seen.Form("account");
        if (ticket.empty())
          ticket = seen.Query("ticket");
        if (account.empty())
          account = seen.Query("account");
        const bool ok = ConfirmTicket(ARouter.Store(), ticket, account);
        TDevRouter::Send(res, ok ? TReply{} : Refuse(Code::NotFound, "unknown ticket or account"));
      });
}

} // namespace BrioDev
