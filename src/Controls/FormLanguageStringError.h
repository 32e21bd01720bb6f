// The window that lists the texts a built-in language lacks, and the
// language manager's notices of a program with windows.
#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TFrmLanguageStringError : public QDialog {
  Q_OBJECT
public:
  explicit TFrmLanguageStringError(QWidget *AParent = nullptr);

  const QString &ErrorText() const { return FErrorText; }
  void SetErrorText(const QString &AValue) { FErrorText = AValue; }

  QLabel *Lab_Title = nullptr;
  QPlainTextEdit *Memo_Error = nullptr;
  QPushButton *Btn_Ok = nullptr;

protected:
  void showEvent(QShowEvent *AEvent) override;

private:
  QString FErrorText;
};

// Makes the language manager show its failures in the modal message box and
// this window, and send every top-level window a LanguageChange event when
// a language is applied. Called once at the start, before a language loads.
void InstallLanguageWindows();
