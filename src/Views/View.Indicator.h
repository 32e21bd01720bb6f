// The busy overlay: a spinner over the whole card that swallows every click
// while a request is under way.
#pragma once

#include <QWidget>

class TFrame_Indicator : public QWidget {
  Q_OBJECT
public:
  explicit TFrame_Indicator(QWidget *AOwner);

protected:
  void paintEvent(QPaintEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
};
