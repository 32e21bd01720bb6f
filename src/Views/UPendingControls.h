// TEMPORARY: bridges the controls being built on other branches so the views
// compile before those branches are merged. Removed at integration.
#pragma once

#if __has_include("LSControls.h")
#include "LSControls.h"
#include "LsImage.h"
#include "UPictures.h"
#define BRIO_HAVE_LSCONTROLS 1
#else
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <functional>
class TLsComboBox : public QComboBox {
public:
  using QComboBox::QComboBox;
};
class TLSListBox : public QListWidget {
public:
  using QListWidget::QListWidget;
};
class TLslabel : public QLabel {
public:
  using QLabel::QLabel;
  // These setters accept their values and drop them, so callers compile unchanged but the label
  // keeps its plain look.
  void SetIsLink(bool) {}
  void SetIsUnderLine(bool) {}
  void SetFontNormalColor(const QColor &) {}
  void SetLinkColor(const QColor &) {}
  void SetAutoSize(bool) {}
  // Hides QLabel::setText, which is not virtual: the label resizes to its text only when called
  // through this type, not through a QLabel pointer.
  void setText(const QString &AText) {
    QLabel::setText(AText);
    adjustSize();
  }
  void SetOnClick(std::function<void()> AProc) { FOnClick = std::move(AProc); }

protected:
  void mouseReleaseEvent(QMouseEvent *AEvent) override {
    if (rect().contains(AEvent->position().toPoint()) && FOnClick)
      FOnClick();
  }
  // Keeps the press from travelling on to the parent widget, which QLabel's own handler would let
  // happen.
  void mousePressEvent(QMouseEvent *) override {}

private:
  std::function<void()> FOnClick;
};
class TLsImage : public QWidget {
public:
  using QWidget::QWidget;
  void SetDefaultMultiResBitmap(const QIcon &AValue) {
    FIcon = AValue;
    update();
  }
  void SetHoverMultiResBitmap(const QIcon &) {}
  void SetOnClick(std::function<void()> AProc) { FOnClick = std::move(AProc); }

protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    FIcon.paint(&p, rect());
  }
  void mouseReleaseEvent(QMouseEvent *AEvent) override {
    if (rect().contains(AEvent->position().toPoint()) && FOnClick)
      FOnClick();
  }
  void mousePressEvent(QMouseEvent *) override {}

private:
  QIcon FIcon;
  std::function<void()> FOnClick;
};
namespace Pictures {
// An empty icon paints nothing, so pictures stay blank but keep their place and still take clicks.
inline QIcon Icon(const QString &, const QSize & = QSize()) { return QIcon(); }
} // namespace Pictures
#endif

#if __has_include("UBrioControls.h")
#include "UBrioControls.h"
#else
#include "UBrioTypes.h"
#include <QComboBox>
#include <QVBoxLayout>
class TProjectComboBox : public QWidget {
public:
  using TNotifyEvent = std::function<void(QObject *ASender)>;
  explicit TProjectComboBox(QWidget *AOwner = nullptr) : QWidget(AOwner) {
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    FBox = new QComboBox(this);
    l->addWidget(FBox);
    QObject::connect(FBox, &QComboBox::activated, this, [this](int AIndex) {
      // The activated signal comes from a user's choice only, so SetItems and SetSelected can move
      // the box without calling FOnChange. Row and FFlat index are the same number; a row outside
      // the list selects nothing.
      FSelected = AIndex >= 0 && AIndex < int(FFlat.size()) ? FFlat[std::size_t(AIndex)] : nullptr;
      if (FOnChange)
        FOnChange(this);
    });
  }
  void SetItems(const TBrioOlProject::TList &AItems) {
    FFlat.clear();
    FBox->clear();
    for (const auto &p : AItems) {
      // An app set is not a row itself; its members take its place. A list of A, a set holding B
      // and C, then D gives the rows A, B, C, D at 0 to 3.
      if (p->IsAppSet) {
        for (const auto &m : p->AppSets())
          FFlat.push_back(m.get());
      } else {
        FFlat.push_back(p.get());
      }
    }
    for (TBrioOlProject *p : FFlat)
      FBox->addItem(p->Name);
    // A combo box selects its first entry by itself when it is filled; this returns it to no
    // choice.
    FBox->setCurrentIndex(-1);
    FSelected = nullptr;
  }
  TBrioOlProject *Selected() const { return FSelected; }
  void SetSelected(TBrioOlProject *AValue) {
    FSelected = AValue;
    FBox->setCurrentIndex(-1);
    for (std::size_t i = 0; i < FFlat.size(); ++i)
      if (FFlat[i] == AValue)
        FBox->setCurrentIndex(int(i));
  }
  void SetOnChange(TNotifyEvent AEvent) { FOnChange = std::move(AEvent); }
  QComboBox *Box() const { return FBox; }

private:
  QComboBox *FBox;
  // Borrowed pointers: they stay valid only while the objects behind the last SetItems list live.
  std::vector<TBrioOlProject *> FFlat;
  TBrioOlProject *FSelected = nullptr;
  TNotifyEvent FOnChange;
};
#endif

#if __has_include("UOrcaHints.h")
#include "UOrcaHints.h"
#define BRIO_HAVE_HINTS 1
#endif
