#include "UStyleBook.h"

#include <QStyle>
#include <QVariant>
#include <QWidget>

namespace StyleBook {

void Install() {}

void SetStyleLookup(QWidget *AWidget, const QString &AName) {
  if (!AWidget)
    return;
  AWidget->setProperty("styleLookup", AName);
  AWidget->style()->unpolish(AWidget);
  AWidget->style()->polish(AWidget);
}

QString StyleLookup(const QWidget *AWidget) {
  return AWidget ? AWidget->property("styleLookup").toString() : QString();
}

} // namespace StyleBook
