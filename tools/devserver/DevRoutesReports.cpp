// Error reports: the client sends one without signing in; the stand-in keeps
// the newest few, refuses large ones, and takes only a few a minute from one
// computer.
#include "DevRoutes.h"

#include "DevText.h"

#include <algorithm>

using nlohmann::json;

namespace BrioDev {

bool TReportLimiter::Allow(const std::string &AAddress, std::int64_t ANow, int APerMinute) {
  std::lock_guard g(FLock);
  auto prune = [ANow](std::deque<std::int64_t> &ATimes) {
    while (!ATimes.empty() && ATimes.front() <= ANow - 60)
      ATimes.pop_front();
  };
  // Addresses that went quiet are forgotten once there are many.
  if (FTimes.size() > 10000)
    for (auto it = FTimes.begin(); it != FTimes.end();) {
      prune(it->second);
      it = it->second.empty() ? FTimes.erase(it) : std::next(it);
    }
  std::deque<std::int64_t> &times = FTimes[AAddress];
  prune(times);
  if (times.size() >= static_cast<std::size_t>(std::max(APerMinute, 0)))
    return false;
  times.push_back(ANow);
  return true;
}

namespace {
TReply AddLog(TDevRouter &ARouter, TReportLimiter &ALimiter, TCall &ACall) {
  const TDevServerOptions &options = ARouter.Options();
  json report = json::object();
  std::size_t size = 0;
  for (const auto &[name, value] : ACall.Seen.FormFields) {
    report[name] = value;
    size += name.size() + value.size();
  }
  if (size > options.MaxReportBytes)
    return Refuse(Code::TooLarge, "the report is larger than " + HumanSize(options.MaxReportBytes));
  if (!ALimiter.Allow(ACall.Req.remote_addr, ARouter.Now(), options.ReportsPerMinute))
    return Refuse(Code::TooManyRequests, "too many error reports from this computer: try again in a minute");
  report["clientversion"] = ACall.Seen.Query("clientversion");
  ARouter.Store().AddReport(report.dump(), options.MaxStoredReports);
  TReply r;
  r.Message = "report received";
  return r;
}
} // namespace

void RegisterReportRoutes(TDevRouter &ARouter, TReportLimiter &ALimiter) {
  ARouter.Api("POST", "plugin/addLog", {false, false, TAuth::None},
              [&ARouter, &ALimiter](TCall &c) { return AddLog(ARouter, ALimiter, c); });
}

} // namespace BrioDev
