// The window that lists the texts a built-in language lacks.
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
  // Only stores the text; a call while the window is already open changes nothing on screen until
  // the next show event.
  void SetErrorText(const QString &AValue) { FErrorText = AValue; }

  // Qt deletes these three with their parent widgets.
  QLabel *Lab_Title = nullptr;
  QPlainTextEdit *Memo_Error = nullptr;
  QPushButton *Btn_Ok = nullptr;

protected:
  void showEvent(QShowEvent *AEvent) override;

private:
  QString FErrorText;
};
