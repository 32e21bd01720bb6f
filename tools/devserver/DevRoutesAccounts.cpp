// Accounts and tokens: the password sign-in issues a token; people make
// accounts and reset their passwords on the web pages.
#include "DevRoutes.h"

#include "DevPages.h"

#include <iostream>

using nlohmann::json;

namespace BrioDev {

namespace {
// An unknown account and a wrong password get the same refusal, so the reply does not tell which
// accounts exist. The order in the condition matters: user->ID may be read only once the lookup
// has found someone.
TReply SignIn(TDevStore &AStore, TCall &ACall) {
  const std::string account = ACall.Seen.Form("email");
  const std::string password = ACall.Seen.Form("password");
  if (account.empty() || password.empty())
    return Refuse(Code::BadInput, "account and password are required");
  auto user = AStore.FindUserByAccount(account);
  if (!user || !AStore.CheckPassword(user->ID, password))
    return Refuse(Code::BadToken, "wrong account or password");
  TReply r;
  r.Payload = {{"token", AStore.IssueToken(user->ID)}, {"user", UserJson(*user)}};
  return r;
}

// Returns nothing, so a page handler can end with "return Html(...)" and show a complaint in one
// statement.
void Html(httplib::Response &ARes, const std::string &APage) { ARes.set_content(APage, "text/html; charset=utf-8"); }
} // namespace

// The QR-code sign-in builds its user part here too, so renaming a key changes both sign-in
// replies.
json UserJson(const TUserRow &AUser) {
  return {{"id", AUser.ID},
          {"email", AUser.Email},
          {"mobile", AUser.Mobile},
          {"name", AUser.Name},
          {"defaultBrioTeamID", AUser.DefaultTeamID}};
}

void RegisterAccountRoutes(TDevRouter &ARouter) {
  // The handlers run long after this function has returned. They hold references to the store and
  // the router, so both must live as long as the server serves.
  TDevStore &store = ARouter.Store();
  // Neither signed nor tokened: the client signs in with its account alone.
  ARouter.Api("POST", "user/signin", {true, false, TAuth::None}, [&store](TCall &c) { return SignIn(store, c); });

  // The page takes the complaint to show above the form. A first visit has none.
  ARouter.Page("GET", "/signup", [](const httplib::Request &, const TCapturedRequest &, httplib::Response &res) {
    Html(res, SignUpPage(std::string()));
  });
  ARouter.Page("POST", "/signup",
               [&store](const httplib::Request &, const TCapturedRequest &seen, httplib::Response &res) {
                 const std::string account = seen.Form("account");
                 const std::string password = seen.Form("password");
                 std::string name = seen.Form("name");
                 // The account field takes either kind of address. The kind found here also
                 // decides below which of the two user fields gets filled.
                 const bool isMobile = IsMobileAccount(account);
                 if (!isMobile && !IsEmailAccount(account))
                   return Html(res, SignUpPage("Enter an e-mail address or an 11-digit mobile number."));
                 if (password.size() < 6)
                   return Html(res, SignUpPage("The password needs at least 6 characters."));
                 if (name.empty())
                   name = account;
                 // One of e-mail and mobile stays empty: an 11-digit number goes in as the mobile,
                 // anything else that got this far as the e-mail. No user comes back when the
                 // account is taken.
                 const auto user = store.CreateUser(isMobile ? "" : account, isMobile ? account : "", name, password);
                 if (!user)
                   return Html(res, SignUpPage("An account with this address exists already."));
                 Html(res, MessagePage("Account created", "You can now sign in to Brio for Axure as " + account + "."));
               });
  ARouter.Page("GET", "/forgotpassword",
               [](const httplib::Request &, const TCapturedRequest &, httplib::Response &res) {
                 Html(res, ForgotPasswordPage());
               });
  ARouter.Page(
      "POST", "/forgotpassword",
      [&store, &ARouter](const httplib::Request &, const TCapturedRequest &seen, httplib::Response &res) {
        // The reply is the same whether or not the account exists.
        if (const auto user = store.FindUserByAccount(seen.Form("account"))) {
          const std::string link = ARouter.Web() + "/resetpassword?code=" + store.CreateResetCode(user->ID);
          std::cout << "Password reset link for " << seen.Form("account") << ": " << link << std::endl;
        }
        Html(res,
             MessagePage("Check your mail",
                         "If the account exists, a reset link was sent (this stand-in prints it on its console)."));
      });
  ARouter.Page("GET", "/resetpassword",
               [](const httplib::Request &, const TCapturedRequest &seen, httplib::Response &res) {
                 // The code from the link's address goes into the form, because the POST handler
                 // reads it from the form fields and not from the address.
                 Html(res, ResetPasswordPage(seen.Query("code"), std::string()));
               });
  ARouter.Page("POST", "/resetpassword",
               [&store](const httplib::Request &, const TCapturedRequest &seen, httplib::Response &res) {
                 const std::string password = seen.Form("password");
                 // Checked before the code is taken: a password that is too short brings the form
                 // back with the same code, which has not been spent and works for the next try.
                 if (password.size() < 6)
                   return Html(res, ResetPasswordPage(seen.Form("code"), "The password needs at least 6 characters."));
                 // Taking the code yields the user it was made for, so the form never has to name
                 // an account and cannot choose another one.
                 const auto user = store.TakeResetCode(seen.Form("code"));
                 if (!user)
                   return Html(res, MessagePage("Link expired", "This reset link is unknown, used or expired."));
                 store.SetPassword(*user, password);
                 Html(res, MessagePage("Password changed", "Sign in to Brio for Axure with your new password."));
               });
}

} // namespace BrioDev
