// Axure's start-page templates: finding them, adding the notify script to
// them (the preview pages Axure makes from them then tell our notify server
// when they open) and taking it out again.
//
// Templates lie in Axure's program folder, which a standard user may not
// write to: a template that cannot be prepared is reported, never a reason
// to stop. The installer prepares them with the rights a user lacks, and
// its uninstaller restores them, through the program's switches below.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// The one line added to the templates, and the marker by which a prepared
// template is recognised.
extern const char NotifyScript[];
extern const char NotifyScriptMarker[];

// Where to look for templates, and where to remember what was reported.
struct TAxureTemplates {
  // Folders that hold Axure's version folders ("Axure RP 8" and so on),
  // where Axure RP 7, 8 and 9 install.
  QStringList BaseFolders;
  // Also the installs of Axure RP 7 to 11 that the system's list of
  // installed programs names, wherever they are.
  bool InstalledPrograms = false;
  // The file that names the templates already reported as not writable, so
  // that each is logged once, and again only after a start that did not
  // fail on it; empty: every preparation logs its failures.
  QString ReportedFile;

  // The product's: Axure's fixed 32-bit installation folder and the list of
  // installed programs on Windows (nothing elsewhere), remembered in the
  // data folder.
  static TAxureTemplates Default();

  // Every template that exists, each once: those of the base folders in
  // their order, then those of the installed programs.
  QStringList Find() const;

  // The templates of Axure RP 7, 8 and 9 under one base folder.
  static QStringList TemplatePaths(const QString &ABaseFolder);
  // The template of an install, below the folder it was installed into.
  static QString TemplateOfInstall(const QString &AInstallFolder);
  // Adds the notify script to the text of one template in the system's
  // ANSI code page; returns false when the text holds the marker already
  // (then AText is left as it was). Works on the bytes so that nothing
  // outside the script changes.
  static bool InjectIntoTemplate(QByteArray &AText);
  // Takes the notify script out of a template's text, leaving the bytes as
  // they were before it went in; returns false (and leaves AText alone)
  // when the text does not hold it.
  static bool RemoveFromTemplate(QByteArray &AText);
};

struct TTemplateResult {
  enum class TOutcome { Changed, Unchanged, Failed };
  QString Path;
  TOutcome Outcome = TOutcome::Unchanged;
  QString Error; // why it failed, naming the file
};
using TTemplateResults = std::vector<TTemplateResult>;

// Prepares every template found: Changed when the script went in now,
// Unchanged when it was there already, Failed when the file could not be
// read or written. One failure does not keep the others from being tried.
TTemplateResults PrepareTemplates(const TAxureTemplates &ATemplates);
// Takes the script out of every template found: Changed when it was taken
// out, Unchanged (and not written) when the template does not hold it.
TTemplateResults RestoreTemplates(const TAxureTemplates &ATemplates);

// Logs the failures among AResults at level Error, AStep and a blank before
// each message, leaving out those AReportedFile names already, and makes
// the file name exactly the templates that failed now (it is only written
// when that changes). An empty AReportedFile remembers nothing.
void LogFailuresOnce(const TTemplateResults &AResults, const QString &AReportedFile, const QString &AStep);

// The program's switches for the installer: with one of them the program
// works on the templates, prints what it did and ends, without a window.
constexpr char PrepareTemplatesSwitch[] = "--prepare-axure-templates";
constexpr char RestoreTemplatesSwitch[] = "--restore-axure-templates";
enum class TTemplateCommand { None, Prepare, Restore, Conflict };
// Which switch the command line holds (Conflict for both); cheap, for the
// very start of the program.
TTemplateCommand TemplateCommandOf(int argc, const char *const argv[]);
// Runs a switch's work: one line for each template found ("prepared: ",
// "already prepared: ", "restored: ", "untouched: " and its path, or
// "failed: " and why), then the counts, each line given to APrint and
// logged. Returns the exit code: 0 when every template found is prepared
// (or restored) now, 1 when one could not be, 2 for both switches at once.
int RunTemplateCommand(TTemplateCommand ACommand, const TAxureTemplates &ATemplates,
                       const std::function<void(const QString &ALine)> &APrint);
