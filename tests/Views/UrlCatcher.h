// Receives the addresses the program hands to the shell, in place of the
// desktop's browser, while it lives.
#pragma once

#include <QDesktopServices>
#include <QObject>
#include <QStringList>
#include <QUrl>

class TUrlCatcher : public QObject {
  Q_OBJECT
public:
  TUrlCatcher() {
    for (const char *scheme : {"http", "https"})
      QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "Open");
  }
  ~TUrlCatcher() override {
    for (const char *scheme : {"http", "https"})
      QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
  }
  QStringList Opened;

public slots:
  void Open(const QUrl &AUrl) { Opened << AUrl.toString(); }
};
