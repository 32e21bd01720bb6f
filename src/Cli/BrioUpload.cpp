// brio-upload: the desktop program's sign-in and upload from a console, for
// scripts and build machines. It shares the desktop program's data folder:
// the remembered account (the encrypted profile), team and project, and the
// private deployment's address when one is remembered. The preview port is
// the desktop program's default unless --preview names another.
//
// Two programs, one data folder: this one never writes the options (a team
// or project given on the command line holds for that run only), and writes
// the profile only for sign-in and sign-out, by reading it afresh just
// before and replacing it as a whole, the way the desktop program saves it.
// A desktop program running meanwhile keeps its own account in memory and
// writes it back when it ends.
//
// Exit status: 0 uploaded (or done), 3 not modified, 1 failed, 2 wrong usage.
#include "Model.Brio.h"
#include "Platform.h"
#include "Tessel.Exceptions.h"
#include "Tessel.HandOver.h"
#include "Tessel.HttpUtils.h"
#include "Tessel.Logger.h"
#include "Tessel.Tasks.h"
#include "UAppOptions.h"
#include "UAxureSource.h"
#include "UAxureWorker.h"
#include "ULanguageManager.h"
#include "UUserProfile.h"

#include "BrioConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <curl/curl.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

namespace {

// These values are the process's exit status itself: Finish passes one to QCoreApplication::exit,
// app.exec returns it and main returns that. Scripts test the numbers, so a new outcome takes a
// new number and the existing ones stay put.
enum TExit { ExitDone = 0, ExitFailed = 1, ExitUsage = 2, ExitNotModified = 3 };

const char Usage[] = "usage: brio-upload sign-in --email ADDRESS   (password from standard input or BRIO_PASSWORD)\n"
                     "       brio-upload sign-out\n"
                     "       brio-upload teams [--json]\n"
                     "       brio-upload projects [--team T] [--json]\n"
                     "       brio-upload upload [--team T] [--project P] [--json] [FOLDER | ZIP | --preview PORT]\n"
                     "T and P are an id or an exact name; without them, the ones the desktop program remembers.\n";

// Everything meant for a person goes here: prompts, progress, errors. The text is converted to the
// console's local encoding, and the flush makes prompts and progress bars appear although they end
// without a newline.
void Err(const QString &AText) {
  const QByteArray bytes = AText.toLocal8Bit();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
  std::fflush(stderr);
}

// Only results go to standard output, in UTF-8 whatever the locale, so that the JSON stays valid
// when a script reads it.
void Out(const QString &AText) {
  const QByteArray bytes = AText.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
  std::fflush(stdout);
}

// An empty string or a port of 0 means "not given", and the later steps then fall back on the
// remembered team or project or the default port. An option given with an empty value therefore
// counts as absent.
struct TArgs {
  QString Command;
  QString Email;
  QString Team;
  QString Project;
  QString Source;
  int PreviewPort = 0;
  bool Json = false;
};

// Nothing on failure: the usage has been printed.
std::optional<TArgs> Parse(const QStringList &AArgs) {
  TArgs args;
  if (AArgs.isEmpty())
    return std::nullopt;
  args.Command = AArgs[0];
  static const QStringList commands{QStringLiteral("sign-in"), QStringLiteral("sign-out"), QStringLiteral("teams"),
                                    QStringLiteral("projects"), QStringLiteral("upload")};
  if (!commands.contains(args.Command))
    return std::nullopt;
  // Reads args.Command, so the command must be set before the options are walked. An option that
  // belongs to another command is refused like an unknown one: "teams --team X" ends in the usage
  // text.
  const auto allowed = [&](const QString &AOption) {
    const QString c = args.Command;
    if (AOption == QStringLiteral("--email"))
      return c == QStringLiteral("sign-in");
    if (AOption == QStringLiteral("--json"))
      return c == QStringLiteral("teams") || c == QStringLiteral("projects") || c == QStringLiteral("upload");
    if (AOption == QStringLiteral("--team"))
      return c == QStringLiteral("projects") || c == QStringLiteral("upload");
    if (AOption == QStringLiteral("--project") || AOption == QStringLiteral("--preview"))
      return c == QStringLiteral("upload");
    return false;
  };
  for (qsizetype i = 1; i < AArgs.size(); ++i) {
    const QString arg = AArgs[i];
    if (arg.startsWith(QStringLiteral("--"))) {
      if (!allowed(arg))
        return std::nullopt;
      if (arg == QStringLiteral("--json")) {
        args.Json = true;
        continue;
      }
      // Every option but --json takes the argument after it as its value, whatever that looks
      // like; "--team" as the last word is a usage error.
      if (i + 1 >= AArgs.size())
        return std::nullopt;
      const QString value = AArgs[++i];
      if (arg == QStringLiteral("--email"))
        args.Email = value;
      else if (arg == QStringLiteral("--team"))
        args.Team = value;
      else if (arg == QStringLiteral("--project"))
        args.Project = value;
      else if (arg == QStringLiteral("--preview")) {
        bool ok = false;
        args.PreviewPort = value.toInt(&ok);
        // Port 0 has to be refused here, because PreviewPort uses 0 for "not given" and the
        // default port would silently be taken instead.
        if (!ok || args.PreviewPort <= 0 || args.PreviewPort > 65535)
          return std::nullopt;
      }
      continue;
    }
    // Only upload takes a bare argument, and only one.
    if (args.Command != QStringLiteral("upload") || !args.Source.isEmpty())
      return std::nullopt;
    args.Source = arg;
  }
  if (args.Command == QStringLiteral("sign-in") && args.Email.isEmpty())
    return std::nullopt;
  // A folder or zip and a running preview are two sources for the same run, so they exclude each
  // other.
  if (!args.Source.isEmpty() && args.PreviewPort != 0)
    return std::nullopt;
  return args;
}

// One command, driven by the event loop: every request reports back there.
class TCommand {
public:
  explicit TCommand(TArgs AArgs) : FArgs(std::move(AArgs)) {}

  // Each step continues in the callback of the request before it, hence the nesting: account, then
  // team, then the command's own work. "teams" branches off before WithTeam, since it must work
  // when no team is chosen yet; sign-in and sign-out need no signed-in account at all.
  void Start() {
    // A private deployment the desktop program remembers is this one's too.
    const QString privateAddress = AppOptions()->BrioData()->PrivateAddress();
    if (!privateAddress.isEmpty())
      BrioModel()->SetPrivateDeploymentApi(privateAddress);
    const QString c = FArgs.Command;
    if (c == QStringLiteral("sign-in"))
      SignIn();
    else if (c == QStringLiteral("sign-out"))
      SignOut();
    else
      WithAccount([this] {
        if (FArgs.Command == QStringLiteral("teams"))
          Teams();
        else
          WithTeam([this] {
            if (FArgs.Command == QStringLiteral("projects"))
              Projects();
            else
              Upload();
          });
      });
  }

  // Ctrl+C: a run stops at once and removes its archive; anything else just
  // ends.
  void Cancel() {
    if (FCancelled)
      return;
    FCancelled = true;
    // With a run under way the exit is left to Ended, which removes the archive and reports the
    // cancellation. Finishing here would stop the event loop before the worker's last event could
    // arrive.
    if (FWorker) {
      FWorker->Cancel();
      return;
    }
    Finish(ExitFailed, QStringLiteral("Cancelled."));
  }

private:
  // The first call decides the exit status and later ones are ignored, so an answer that comes in
  // after a cancellation cannot change it. exit() only asks the event loop to leave and the
  // calling code runs on, which is why callers return right after this.
  void Finish(int ACode, const QString &AError = {}) {
    if (FDone)
      return;
    FDone = true;
    if (!AError.isEmpty())
      Err(AError + QLatin1Char('\n'));
    QCoreApplication::exit(ACode);
  }

  // The service's failure in the person's words; the log has the rest.
  void Fail(const QString &AText) { Finish(ExitFailed, AText); }

  void SignIn() {
    QString password = qEnvironmentVariable("BRIO_PASSWORD");
    if (password.isEmpty()) {
      // The prompt and the echo switch are for a person at a terminal only; a piped password is
      // read without either.
      const bool terminal = Platform::IsTerminal(0);
      if (terminal) {
        Err(CurrentMessages[TOrcaMessageID::msgPassword] + QStringLiteral(": "));
        Platform::SetInputEcho(false);
      }
      std::string line;
      std::getline(std::cin, line);
      // The echo comes back on straight after the read, before any path can leave this method. The
      // newline stands in for the Enter that was not echoed.
      if (terminal) {
        Platform::SetInputEcho(true);
        Err(QStringLiteral("\n"));
      }
      // getline strips only the line feed, so trimmed() also removes the carriage return of a file
      // with Windows line ends. It takes blanks at both ends of the password too, while
      // BRIO_PASSWORD is used exactly as set.
      password = QString::fromLocal8Bit(line.c_str()).trimmed();
    }
    if (password.isEmpty()) {
      Finish(ExitUsage, QStringLiteral("No password: give it on standard input or in BRIO_PASSWORD."));
      return;
    }
    const QString email = FArgs.Email;
    // The profile is written only in the success callback: a refused sign-in leaves the remembered
    // account as it was. The strings are captured by value because the callbacks may run after
    // this method has returned.
    BrioModel()->SignIn(
        email, password,
        [this, email, password](std::unique_ptr<TBrioUserInfo> AUser) {
          // Read afresh just before writing: another program may have
          // remembered an account meanwhile.
          TUserProfile profile;
          TUserInfo user;
          user.SetEmail(email);
          user.SetPassword(password);
          user.SetToken(AUser ? AUser->Token : QString());
          profile.SetLastUser(&user);
          profile.Save();
          Finish(ExitDone);
        },
        [this](const QString &AText) { Fail(AText); });
  }

  // Works on the profile alone and sends no request. With no remembered account there is nothing
  // to save, and the command still succeeds.
  void SignOut() {
    TUserProfile profile;
    if (TUserInfo *last = profile.LastUser()) {
      TUserInfo kept;
      kept.Assign(*last);
      kept.ClearKeepEmail();
      profile.SetLastUser(&kept);
      profile.SetLastUser(nullptr);
      profile.Save();
    }
    Finish(ExitDone);
  }

  // Signs the remembered account in again (the desktop program does so at
  // its start), then runs the step.
  void WithAccount(std::function<void()> AStep) {
    // The profile is only read here; the new token goes to the model for this run and is not
    // saved. An account with an empty password counts as not signed in, as there is nothing to
    // sign in with.
    TUserProfile profile;
    const TUserInfo *last = profile.LastUser();
    if (!last || last->Password().isEmpty()) {
      Fail(CurrentMessages[TOrcaMessageID::msgNotSignedIn]);
      return;
    }
    BrioModel()->SignIn(
        last->Email(), last->Password(),
        [this, AStep](std::unique_ptr<TBrioUserInfo> AUser) {
          if (AUser)
            BrioModel()->SetToken(AUser->Token);
          AStep();
        },
        [this](const QString &AText) { Fail(AText); });
  }

  void WithTeam(std::function<void()> AStep) {
    BrioModel()->LoadTeams(
        [this, AStep](const std::vector<TTeam> &ATeams) {
          // The command line wins over the remembered team, for this run only.
          const QString wanted = FArgs.Team.isEmpty() ? AppOptions()->Team()->TeamID : FArgs.Team;
          const TTeam *found = nullptr;
          // All ids are tried before any name, so a team whose name happens to equal another
          // team's id cannot take its place. The loops do not stop at a match: of several teams
          // with the same name, the last one is used.
          for (const TTeam &team : ATeams)
            if (team.ID == wanted)
              found = &team;
          if (!found)
            for (const TTeam &team : ATeams)
              if (team.Name == wanted)
                found = &team;
          if (!found) {
            // The status tells whose choice was wrong. No team at all, or an unknown one from the
            // command line, is a usage error (2); a remembered team that is no longer in the list
            // is a failure (1), since the command itself was correct.
            if (wanted.isEmpty())
              Finish(ExitUsage, CurrentMessages[TOrcaMessageID::msgNoSelectedTeam]);
            else
              Finish(FArgs.Team.isEmpty() ? ExitFailed : ExitUsage,
                     CurrentMessages[TOrcaMessageID::msgUnknownTeam].arg(wanted));
            return;
          }
          // Must come before the step: Projects and Upload ask for the projects of CurrentTeam().
          BrioModel()->SetCurrentTeam(*found);
          AStep();
        },
        [this](const QString &AText) { Fail(AText); });
  }

  void Teams() {
    BrioModel()->LoadTeams(
        [this](const std::vector<TTeam> &ATeams) {
          // Both forms are built and one is printed. An account without teams gives "[]" or no
          // output at all, and counts as success.
          QJsonArray list;
          QString lines;
          for (const TTeam &team : ATeams) {
            list.append(QJsonObject{{QStringLiteral("id"), team.ID}, {QStringLiteral("name"), team.Name}});
            lines += team.ID + QLatin1Char('\t') + team.Name + QLatin1Char('\n');
          }
          Out(FArgs.Json ? QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)) + QLatin1Char('\n')
                         : lines);
          Finish(ExitDone);
        },
        [this](const QString &AText) { Fail(AText); });
  }

  // Every project of the list, those in app sets included.
  static std::vector<TBrioOlProject *> Flatten(const TBrioOlProject::TList &AList) {
    // The pointers are borrowed from AList and hold only as long as it does. An app set is
    // replaced by its members and is not listed itself, so it cannot be chosen as a project: A, a
    // set of B and C, and D give A, B, C, D.
    std::vector<TBrioOlProject *> all;
    for (const auto &project : AList) {
      if (project->IsAppSet) {
        for (const auto &member : project->AppSets())
          all.push_back(member.get());
      } else {
        all.push_back(project.get());
      }
    }
    return all;
  }

  // Lists the projects of the team WithTeam has just made current, in the same two forms as Teams.
  void Projects() {
    BrioModel()->LoadProjects(
        BrioModel()->CurrentTeam().ID,
        [this](const TBrioOlProject::TList &AList) {
          QJsonArray list;
          QString lines;
          for (const TBrioOlProject *project : Flatten(AList)) {
            list.append(QJsonObject{{QStringLiteral("id"), project->ID}, {QStringLiteral("name"), project->Name}});
            lines += project->ID + QLatin1Char('\t') + project->Name + QLatin1Char('\n');
          }
          Out(FArgs.Json ? QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)) + QLatin1Char('\n')
                         : lines);
          Finish(ExitDone);
        },
        [this](const QString &AText) { Fail(AText); });
  }

  void Upload() {
    // A folder or zip is checked before the projects are requested, so a wrong path is reported
    // without waiting for the service. The log gets the exception's message, the person its
    // Text().
    if (!FArgs.Source.isEmpty()) {
      try {
        AxureSource::Check(FArgs.Source);
      } catch (const EAxureSourceError &e) {
        RootLogger()->Error(QStringLiteral("brio-upload ") + e.Message());
        Fail(e.Text());
        return;
      }
    }
    BrioModel()->LoadProjects(
        BrioModel()->CurrentTeam().ID,
        [this](const TBrioOlProject::TList &AList) {
          // The same rules as in WithTeam: command line before memory, ids before names, the last
          // of equal names, and the same choice of exit status.
          const QString wanted = FArgs.Project.isEmpty() ? AppOptions()->Project()->ProjectID : FArgs.Project;
          TBrioOlProject *found = nullptr;
          const auto all = Flatten(AList);
          for (TBrioOlProject *project : all)
            if (project->ID == wanted)
              found = project;
          if (!found)
            for (TBrioOlProject *project : all)
              if (project->Name == wanted)
                found = project;
          if (!found) {
            if (wanted.isEmpty())
              Finish(ExitUsage, CurrentMessages[TOrcaMessageID::msgNoSelectedProject]);
            else
              Finish(FArgs.Project.isEmpty() ? ExitFailed : ExitUsage,
                     CurrentMessages[TOrcaMessageID::msgUnknownProject].arg(wanted));
            return;
          }
          // Ended reads the project back through CurrentProject() to report its id and address.
          BrioModel()->SetCurrentProject(found);
          StartRun();
        },
        [this](const QString &AText) { Fail(AText); });
  }

  void StartRun() {
    // Cancel may have come while a request was still out, when there was no worker to stop. It has
    // then called Finish already, so the call here changes nothing; the return is what keeps a run
    // from starting.
    if (FCancelled) {
      Finish(ExitFailed, QStringLiteral("Cancelled."));
      return;
    }
    // Started here, so the reported seconds cover the run without the sign-in and the lists.
    FClock.start();
    FWorker = std::make_unique<TAxureWorker>();
    // An archive of this run's own: the desktop program writes its archive
    // under the fixed name meanwhile.
    FWorker->SetArchivePath(Platform::TempDir() + QStringLiteral("/brio_upload_") +
                            QString::number(QCoreApplication::applicationPid()) + QStringLiteral(".zip"));
    // The handlers are set before the run starts, so its first event already finds them. Success
    // and failure both lead to Ended, told apart by an empty or a filled error text.
    FWorker->SetOnProgressEvent([this](const QString &AStage, int APercent) { Progress(AStage, APercent); });
    FWorker->SetOnEndEvent([this](const QString &AKey) { Ended(AKey, QString()); });
    FWorker->SetOnErrorEvent([this](const QString &AText) { Ended(QString(), AText); });
    if (!FArgs.Source.isEmpty()) {
      FWorker->StartWorkerFromSource(QFileInfo(FArgs.Source).absoluteFilePath());
    } else {
      const int port = FArgs.PreviewPort ? FArgs.PreviewPort : BrioConfig::PreviewPort;
      FWorker->StartWorker(QStringLiteral("http://127.0.0.1:") + QString::number(port));
    }
  }

  QString StageText(const QString &AStage) const {
    if (AStage == AxureWorkerKeys::StageChecking())
      return CurrentMessages[TOrcaMessageID::msgCheckingNeedUpdate];
    if (AStage == AxureWorkerKeys::StageResource())
      return CurrentMessages[TOrcaMessageID::msgGettingFiles];
    return CurrentMessages[TOrcaMessageID::msgUploading];
  }

  // On a terminal one line is redrawn in place through the carriage return. Elsewhere each change
  // of stage gives one plain line, so the log of a build machine does not fill up with bars.
  void Progress(const QString &AStage, int APercent) {
    const bool terminal = Platform::IsTerminal(2);
    if (AStage != FStage) {
      if (terminal && !FStage.isEmpty())
        Err(QStringLiteral("\n"));
      FStage = AStage;
      FStageClock.start();
      if (!terminal)
        Err(StageText(AStage) + QLatin1Char('\n'));
    }
    // At most one redraw in 100 ms, except at 100 percent, so that a finished stage shows a full
    // bar. FBarClock is invalid until the first draw, which therefore always passes.
    if (!terminal || (FBarClock.isValid() && FBarClock.elapsed() < 100 && APercent < 100))
      return;
    FBarClock.start();
    constexpr int Width = 30;
    // Integer division rounds down: 45 percent gives 45 * 30 / 100 = 13 marks and 17 dots, and
    // only 100 percent fills all 30.
    const int filled = APercent * Width / 100;
    QString line = QStringLiteral("\r%1 [%2%3] %4%").arg(StageText(AStage), QString(filled, QLatin1Char('#')),
                                                          QString(Width - filled, QLatin1Char('.')))
                       .arg(APercent, 3);
    // The rate is an average since the stage began, with the bytes sent estimated from the
    // percentage: 50 MB at 40 percent after 4000 ms is 20 MB in 4 s, shown as 5.0 MB/s. The
    // elapsed time must be above 0 because it is the divisor.
    if (AStage == AxureWorkerKeys::StageUpload() && FWorker && FWorker->UploadSize() > 0 && FStageClock.elapsed() > 0) {
      const double sent = double(FWorker->UploadSize()) * APercent / 100.0;
      line += QStringLiteral("  %1 MB/s").arg(sent / 1e6 / (double(FStageClock.elapsed()) / 1000.0), 0, 'f', 1);
    }
    // The blanks wipe what a longer line left behind, as when the rate drops from 10.0 to 9.9.
    Err(line + QStringLiteral("   "));
  }

  void Ended(const QString &AKey, const QString &AError) {
    // The bar's line has no newline yet; this closes it before any message follows.
    if (Platform::IsTerminal(2) && !FStage.isEmpty())
      Err(QStringLiteral("\n"));
    const QString archive = FWorker->ArchivePath();
    const qint64 bytes = FWorker->UploadSize();
    const QString hash = FWorker->ProjectMD5();
    const int files = FWorker->ArchiveEntries();
    // The worker is freed later: this runs inside its event.
    QTimer::singleShot(0, [this] { FWorker.reset(); });
    // Done before the outcomes part, so the archive goes whether the run was cancelled, failed,
    // uploaded or found nothing to do.
    QFile::remove(archive);
    // Tested before the error, so a cancelled run that also reports an error is still described as
    // cancelled.
    if (FCancelled) {
      Finish(ExitFailed, QStringLiteral("Cancelled: nothing was uploaded."));
      return;
    }
    if (!AError.isEmpty()) {
      Fail(AError);
      return;
    }
    // Any other key without an error means that nothing needed uploading, which ends with status
    // 3.
    const bool uploaded = AKey == AxureWorkerKeys::UploadSuccess();
    TBrioOlProject *project = BrioModel()->CurrentProject();
    if (FArgs.Json) {
      // The file count and size are forced to 0 when nothing was uploaded. Without --json the
      // outcome goes to standard error and standard output stays empty.
      const QJsonObject result{
          {QStringLiteral("projectId"), project->ID},
          {QStringLiteral("projectAddress"),
           QString(BrioModel()->WebSite() + QStringLiteral("/gotomyapps?appID=") + project->ID)},
          {QStringLiteral("files"), uploaded ? files : 0},
          {QStringLiteral("archiveBytes"), uploaded ? bytes : qint64(0)},
          {QStringLiteral("clientHash"), hash},
          {QStringLiteral("uploaded"), uploaded},
          {QStringLiteral("seconds"), double(FClock.elapsed()) / 1000.0},
      };
      Out(QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
    } else {
      Err((uploaded ? CurrentMessages[TOrcaMessageID::msgUploadSuccess]
                    : CurrentMessages[TOrcaMessageID::msgNoNeedUpload]) +
          QLatin1Char('\n'));
    }
    Finish(uploaded ? ExitDone : ExitNotModified);
  }

  TArgs FArgs;
  // Null until StartRun; Cancel tells from it whether there is a run to stop.
  std::unique_ptr<TAxureWorker> FWorker;
  bool FCancelled = false;
  bool FDone = false;
  // Empty until the first progress report, which also tells Progress and Ended whether a bar may
  // need closing.
  QString FStage;
  QElapsedTimer FClock;
  QElapsedTimer FStageClock;
  QElapsedTimer FBarClock;
};

} // namespace

int main(int argc, char *argv[]) {
  Platform::PrepareProcess();
  // Parsed before anything is set up, so a usage error can return at once with nothing to take
  // down.
  const std::optional<TArgs> args = Parse(Platform::CommandLineArguments(argc, argv));
  if (!args) {
    std::fputs(Usage, stderr);
    return ExitUsage;
  }
  TLogger::GetInstance();
  InitLanguageManager({GetConfigDir(), GetLanguageDir()});
  TLanguageNotices notices;
  notices.ShowMessage = [](const QString &AText) { Err(AText + QLatin1Char('\n')); };
  notices.ShowStringError = notices.ShowMessage;
  SetLanguageNotices(std::move(notices));
  InitHttpUtils();
  // Stays at failure when the default language cannot be loaded, as no command runs then. The
  // block below makes sure that the application object and the hand-over receiver are gone before
  // the task pool, curl and the language manager are taken down.
  int code = ExitFailed;
  {
    QCoreApplication app(argc, argv);
    THandOverReceiver handOvers; // the worker's and the requests' steps arrive here
    if (LanguageManager()->LoadDefaultLanguage()) {
      TCommand command(*args);
      Platform::InstallTerminationHandler([&command] { command.Cancel(); });
      // Queued rather than called: exit() has no effect before the event loop runs. Sign-out
      // finishes without any request, so a direct call would lose its exit and app.exec would
      // never return.
      QTimer::singleShot(0, [&command] { command.Start(); });
      code = app.exec();
    }
    // A run's thread finishes after its last event: it ends before the
    // libraries it uses are taken down.
    TAxureWorker::WaitForRuns(10000);
    FreeBrioModel();
    FreeAppOptions();
    FinalizeHttpUtils();
  }
  FinalizeTaskPool();
  curl_global_cleanup();
  FinalizeLanguageManager();
  return code;
}
