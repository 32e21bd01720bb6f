// Teams and projects: the teams a user belongs to, a team's projects (app
// sets with their members when asked), and new projects.
#include "DevRoutes.h"

using nlohmann::json;

namespace BrioDev {

namespace {
// Calls itself for the members of an app set, with one store query per set. An app set carries
// "appSets" even when it has no members; a plain project lacks the key.
json ProjectJson(TDevStore &AStore, const TProjectRow &AProject, int ADepth) {
  json p = {{"_id", AProject.ID},
            {"name", AProject.Name},
            {"appType", AProject.AppType},
            {"isPublic", AProject.IsPublic},
            {"isAppSet", AProject.IsAppSet}};
  if (AProject.IsAppSet) {
    json children = json::array();
    // Ends the recursion even if sets contain each other. Starting from 0, sets at depths 0 to 7
    // list their members; a set at depth 8 still appears, with an empty list.
    if (ADepth < 8)
      for (const TProjectRow &child : AStore.ProjectsOf(AProject.TeamID, AProject.ID))
        children.push_back(ProjectJson(AStore, child, ADepth + 1));
    p["appSets"] = children;
  }
  return p;
}

TReply LoadTeams(TDevStore &AStore, TCall &ACall) {
  TReply r;
  // Set up front so that a user without teams gets an empty array and not null.
  r.Payload = json::array();
  for (const TTeamRow &t : AStore.TeamsOf(ACall.User->ID))
    r.Payload.push_back({{"id", t.ID}, {"name", t.Name}});
  return r;
}

TReply LoadProjects(TDevStore &AStore, TCall &ACall) {
  const std::string team = ACall.Req.matches[1];
  if (!AStore.IsMember(ACall.User->ID, team))
    return Refuse(Code::NotFound, "no team with the id " + team + " among your teams");
  TReply r;
  r.Payload = json::array();
  // Compared as exact text: "1" or "TRUE" gets the plain list.
  if (ACall.Seen.Query("needAppSet") == "true") {
    for (const TProjectRow &p : AStore.ProjectsOf(team, ""))
      r.Payload.push_back(ProjectJson(AStore, p, 0));
  } else {
    for (const TProjectRow &p : AStore.PlainProjectsOf(team))
      r.Payload.push_back(ProjectJson(AStore, p, 0));
  }
  return r;
}

TReply CreateProject(TDevStore &AStore, TCall &ACall) {
  std::string name = ACall.Seen.Form("name");
  const auto first = name.find_first_not_of(" \t\r\n");
  // Cuts blanks at both ends: for two spaces, "Shop" and a space, first is 2 and the last letter
  // is at 5, so 4 characters are kept. A name of blanks alone becomes empty and is refused below.
  name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of(" \t\r\n") - first + 1);
  const std::string team = ACall.Seen.Form("teamID");
  const std::string isPublic = ACall.Seen.Form("isPublic");
  if (name.empty())
    return Refuse(Code::BadInput, "the project needs a name");
  if (name.size() > 200)
    return Refuse(Code::BadInput, "the project name is too long");
  // A missing value is refused too, so a project's visibility is never assumed.
  if (isPublic != "true" && isPublic != "false")
    return Refuse(Code::BadInput, "isPublic must be true or false");
  if (!AStore.IsMember(ACall.User->ID, team))
    return Refuse(Code::NotFound, "no team with the id " + team + " among your teams");
  const TProjectRow p = AStore.CreateProject(team, name, ACall.Seen.Form("appType"), isPublic == "true");
  TReply r;
  r.Payload = ProjectJson(AStore, p, 0);
  return r;
}
} // namespace

void RegisterProjectRoutes(TDevRouter &ARouter) {
  TDevStore &store = ARouter.Store();
  // These three handlers read ACall.User without a check, so their rule must let nobody through
  // who is not signed in.
  ARouter.Api("GET", "team", {}, [&store](TCall &c) { return LoadTeams(store, c); });
  ARouter.Api("GET", "app/all/([^/]+)", {}, [&store](TCall &c) { return LoadProjects(store, c); });
  ARouter.Api("PUT", "app/?", {}, [&store](TCall &c) { return CreateProject(store, c); });
}

} // namespace BrioDev
