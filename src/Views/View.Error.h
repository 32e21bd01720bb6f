// The error card: a message and an OK link over a layer that blocks clicks.
#pragma once

#include <QWidget>

#include <functional>

class QLabel;

class TFrame_Error : public QWidget {
  Q_OBJECT
public:
  explicit TFrame_Error(QWidget *AOwner);

  QString ErrorMessage() const { return FErrorMessage; }
  void SetErrorMessage(const QString &AMessage);
  void SetOnCloseProc(std::function<void()> AProc) { FOnCloseProc = std::move(AProc); }

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
  QLabel *Lab_ErrorHint = nullptr;
  QString FErrorMessage;
  std::function<void()> FOnCloseProc;
};
