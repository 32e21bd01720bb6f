// QR-code sign-in: the client asks for a ticket and shows its picture, a
// phone (here the administrative call, or a test) confirms the ticket for an
// account, and the client's next poll redeems it for a token.
#include "DevRoutes.h"

#include "DevPng.h"

namespace BrioDev {

namespace {
TReply GetQRCode(TDevRouter &ARouter, TCall &) {
  const std::string ticket = ARouter.Store().CreateTicket();
  TReply r;
  r.Payload = {{"ticket", ticket}, {"QRCodeURL", ARouter.Web() + "/qrcode/" + ticket + ".png"}};
  return r;
}

TReply CheckWeChat(TDevStore &AStore, TCall &ACall) {
  const std::string ticket = ACall.Seen.Query("ticket");
  const auto state = AStore.TicketState(ticket);
  if (!state)
    return Refuse(Code::Gone, "the QR code is unknown, expired or was used already");
  TReply r;
  if (*state == 0) {
    r.Payload = {{"wxCode", 0}};
    return r;
  }
  // One step decides which poll gets the sign-in; any other finds the
  // ticket used.
  const auto redeemed = AStore.RedeemTicket(ticket);
  if (!redeemed)
    return Refuse(Code::Gone, "the QR code is unknown, expired or was used already");
  const auto user = AStore.FindUserByID(*redeemed);
  if (!user)
    return Refuse(Code::NotFound, "the confirming account no longer exists");
  r.Payload = {{"wxCode", 1}, {"token", AStore.IssueToken(user->ID)}, {"user", UserJson(*user)}};
  return r;
}
} // namespace

bool ConfirmTicket(TDevStore &AStore, const std::string &ATicket, const std::string &AAccount) {
  const auto user = AStore.FindUserByAccount(AAccount);
  return user && AStore.ConfirmTicket(ATicket, user->ID);
}

void RegisterQRCodeRoutes(TDevRouter &ARouter) {
  TDevStore &store = ARouter.Store();
  // Before sign-in the client sends its default token: any token will do.
  ARouter.Api("GET", "user/getQRCode", {true, true, TAuth::AnyToken},
              [&ARouter](TCall &c) { return GetQRCode(ARouter, c); });
  ARouter.Api("GET", "user/wx", {true, true, TAuth::AnyToken}, [&store](TCall &c) { return CheckWeChat(store, c); });
  ARouter.Page("GET", R"(/qrcode/([A-Za-z0-9]+)\.png)",
               [](const httplib::Request &req, const TCapturedRequest &, httplib::Response &res) {
                 res.set_content(QRCodePicture(req.matches[1]), "image/png");
               });
}

} // namespace BrioDev
