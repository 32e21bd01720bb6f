// The main upload view: the hint to start Axure's preview, or the project
// chooser and the Upload button with the progress of a run; the settings
// menu, new project, refresh, the link to the project and the version link.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class TAxureWorker;
class TPreviewChangeWatch;
class TBrioProgressBar;
class TLsImage;
class TLslabel;
class TProjectComboBox;

// The upload stage's label: from the percentages the worker reports and the
// times they arrive, how much of the archive has gone and how fast, over the
// last few seconds. The text changes a few times a second at most.
class TUploadPace {
public:
  static constexpr qint64 WindowMs = 3000;    // the speed's span
  static constexpr qint64 FirstSpeedMs = 500; // no speed before this much
  static constexpr qint64 IntervalMs = 250;   // between two texts

  // A new stage uploading ATotal bytes (0: unknown, only "Uploading...").
  void Start(qint64 ATotal);
  // The text for APercent reported at AMs (milliseconds on any one clock),
  // or an empty text when the label is to stay as it is.
  QString Step(qint64 AMs, int APercent);

  // "Uploading..." and below it "38 of 151 MB, 4.2 MB/s" (megabytes from
  // one megabyte of total on, else kilobytes).
  static QString Text(qint64 ADone, qint64 ATotal, double ABytesPerSecond);

private:
  qint64 FTotal = 0;
  std::deque<std::pair<qint64, qint64>> FSamples; // (milliseconds, bytes)
  qint64 FShownAt = -1;
  bool FPlainShown = false;
};

class TFrame_Main : public QWidget {
  Q_OBJECT
public:
  using TNotifyEvent = std::function<void(QObject *ASender)>;

  // Builds the view, then starts loading the teams and projects.
  explicit TFrame_Main(QWidget *AOwner);
  // A run still in progress is cancelled: it reports nothing more.
  ~TFrame_Main() override;

  QString Port() const { return FPort; }
  // The port the view starts with (the window passes the one it watches).
  void SetPort(const QString &AValue) { FPort = AValue; }
  void SetOnPortChange(std::function<void()> AProc) { FOnPortChange = std::move(AProc); }
  void SetOnStartUploadEvent(TNotifyEvent AEvent) { FOnStartUploadEvent = std::move(AEvent); }
  void SetOnEndUploadEvent(TNotifyEvent AEvent) { FOnEndUploadEvent = std::move(AEvent); }

  // True while a run is under way (from its start until its end or error).
  bool IsUploading() const { return FWorker != nullptr; }
  // Stops a run in progress without reporting it (the window is closing).
  void CancelUpload();

  // The worker's progress mapped onto the one bar (never moving back).
  static int BarValue(const QString &AStage, int APercent);

  TProjectComboBox *ProjectComboBox() const { return FMyComboBox; }
  QWidget *SettingPopup() const { return Pop_Setting; }

  // The upload on every preview: while it is on and a preview is there, a
  // prototype that changed from the project's last upload (and then stayed
  // the same over two checks) is uploaded as if Upload had been pressed,
  // one run at a time, when nothing else is open over the view. Remembered
  // in the options; the settings menu switches it.
  bool IsAutoUploadOn() const { return FWatch != nullptr; }
  void SetAutoUpload(bool AOn);
  // A preview page opened in the browser: the prototype may have changed.
  void PreviewOpened();
  TPreviewChangeWatch *AutoUploadWatch() const { return FWatch.get(); }

public slots:
  void PreviewStateChange(bool AIsPreview);

protected:
  void resizeEvent(QResizeEvent *AEvent) override;
  // The settings menu's keys: the arrows (and Tab) move through its
  // entries, Enter, Return or Space choose one.
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
  void AfterConstruction();
  void InitStringResource();
  void LoadTeamProjectInfo();
  void RefreshProjects();
  void CheckPluginUpdate(bool AShowHint);
  void UpdateVersionLabel();
  void ShowAlertHint(const QString &AText);
  void ShowOverlay(QWidget *AOverlay);
  void OpenProjectPage();

  void Btn_StartClick();
  void ProjectChanged();
  void Img_NewClick();
  void Img_SettingClick();
  void Rect_ChangeTeamClick();
  void Rect_LogoutClick();
  void Rect_ChangePortClick();
  void Rect_UploadFolderClick();
  void Rect_AutoUploadClick();
  void Rect_TutorialClick();
  void Rect_HomepageClick();
  void Rect_LanguageClick();
  // The settings pop-up shows either its entries or the languages.
  void ShowMenuPage(bool ALanguages);
  void SelectLanguage(const QString &AKey);

  // ASource: an export folder or zip; empty for the preview.
  void DoStartAxureWorker(const QString &ASource = QString());
  // A folder or zip dropped or chosen: checked (an error names what is
  // missing), confirmed with its name and the project's, then uploaded as
  // the preview is.
  void UploadSource(const QString &APath);
  void ShowUploading();
  void DoProgress(const QString &AStage, int APercent);
  void DoRunEnded(const QString &AText);
  void DoEndUploadEvent(const QString &AText);
  void ShowUploadPace(int APercent);
  void PlaceNoPreview();
  void PlaceRunText();
  // The Cancel link: the run stops at once and reports nothing more.
  void CancelRun();
  void ShowIdle();
  // The watch's root and baseline follow the port and the chosen project.
  void SyncAutoUpload();
  // An automatic run starts when a change waits and the view is free.
  void StartAutoRun();
  bool IsFreeForAutoRun() const;
  // The line under the button: that the upload on every preview is on and
  // when it last uploaded.
  void UpdateAutoUploadLine();
  // At a run's end: its fingerprint becomes the watch's baseline.
  void KeepRunFingerprint();
  // The settings menu's page now shown (the entries or the languages).
  QWidget *MenuPage() const;
  // Enter, Return, Space or Escape on the Cancel link.
  bool CancelLinkKey(QEvent *AEvent);

protected:
  // A language switch: the texts again, in the new language.
  void changeEvent(QEvent *AEvent) override;
  // A folder or zip dropped on the view is uploaded (after a confirmation).
  void dragEnterEvent(QDragEnterEvent *AEvent) override;
  void dropEvent(QDropEvent *AEvent) override;

private:

  QWidget *Rect_Background = nullptr;
  QWidget *Lay_Controls = nullptr;
  TLsImage *Img_New = nullptr;
  TLsImage *Img_Refresh = nullptr;
  TLsImage *Img_Setting = nullptr;
  QWidget *Lay_Bottom = nullptr;
  TLslabel *Lab_Project = nullptr;
  TLslabel *Lab_Version = nullptr;
  QWidget *Lay_Center = nullptr;
  QWidget *Rect_NoPreview = nullptr;
  QWidget *Img_Preview = nullptr;
  QLabel *Lab_Hint = nullptr;
  QWidget *Lay_Upload = nullptr;
  QPushButton *Btn_Start = nullptr;
  QWidget *Rect_Upload = nullptr;
  TBrioProgressBar *Pgb_Upload = nullptr;
  QLabel *Lab_UploadHint = nullptr;
  QWidget *Rect_NoUpload = nullptr;
  QLabel *Lab_NoUploadHint = nullptr;
  QWidget *Pop_Setting = nullptr;
  QWidget *Rect_Menu = nullptr;
  QWidget *Rect_LanguageMenu = nullptr;
  // The menu's labels and their texts, set again when the language changes.
  QList<QPair<QLabel *, int>> FMenuTexts;
  // The language page's labels by language key.
  QList<QPair<QString, QLabel *>> FLanguageLabels;
  QWidget *Lay_Upload_Front = nullptr;
  TLslabel *Lab_Cancel = nullptr; // on the front layer, the one thing it lets through
  QLabel *Lab_AutoUpload = nullptr;
  QWidget *Img_AutoUploadCheck = nullptr; // the menu entry's mark while it is on

  TProjectComboBox *FMyComboBox = nullptr;
  QString FPort;
  std::function<void()> FOnPortChange;
  TNotifyEvent FOnStartUploadEvent;
  TNotifyEvent FOnEndUploadEvent;
  std::unique_ptr<TAxureWorker> FWorker;
  QElapsedTimer FPaceClock; // started with the upload stage
  TUploadPace FPace;
  // Only the newest notice's timer hides the box.
  int FNoticeNumber = 0;
  // The settings menu's entries and what they do; the row the keys are on.
  std::vector<std::pair<QWidget *, std::function<void()>>> FMenuEntries;
  int FMenuRow = -1;
  // Overlays this view opened over the window; they go with the view.
  QList<QPointer<QWidget>> FOverlays;
  // The upload on every preview (none while it is off).
  std::unique_ptr<TPreviewChangeWatch> FWatch;
  QString FWatchProject;      // the project whose last upload is the baseline
  bool FAutoPending = false;  // a change waits for the view to be free
  QString FAutoFingerprint;   // what the waiting change found
  bool FAutoRun = false;      // the run under way was started by the watch
  bool FSourceRun = false;    // the run under way uploads a folder or zip
  QString FAutoUploadedAt;    // "14:02" after an automatic upload

};
