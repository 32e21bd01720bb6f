// The error report page: shown with the message of an error that reached the
// application's handler; the user adds what they were doing and sends both
// to the service.
#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class TBrioImage;
class TLslabel;

class TFrame_Feedback : public QWidget {
  Q_OBJECT
public:
  explicit TFrame_Feedback(QWidget *AOwner);

  // Puts the text into the memo, replacing what was there.
  void SetErrorInfo(const QString &AErrorInfo);
  // Called (10 ms later, outside the reply's handling) once the service has
  // accepted the report; the owner frees the page in it.
  const std::function<void()> &OnCloseProc() const { return FOnCloseProc; }
  void SetOnCloseProc(std::function<void()> AProc) { FOnCloseProc = std::move(AProc); }

  // The text without the characters below code 33 at both ends.
  static QString TrimControls(const QString &AText);
  // Nine lines, each ended by "\r\n": the system's own description, its
  // architecture, platform, build, major and minor version, name and
  // service pack numbers.
  static QString SystemDescription();

  QWidget *Rect_Background = nullptr;
  TBrioImage *Img_Logo = nullptr;
  QWidget *Lay_ErrorHint = nullptr;
  QLabel *Lab_ErrorHint = nullptr;
  QPlainTextEdit *Memo_Info = nullptr;
  QLabel *Lab_MemoPrompt = nullptr;
  TLslabel *Lab_Support = nullptr;
  QPushButton *Btn_Submit = nullptr;

private:
  void InitStringResource();
  void Memo_InfoChangeTracking();
  void Lab_SupportClick();
  void Btn_SubmitClick();
  void DoReportSent(const QString &AReply);
  void DoReportFailed();

  std::function<void()> FOnCloseProc;
};
