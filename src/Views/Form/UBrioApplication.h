// The application object: catches what escapes an event handler so that
// nothing throws across the event loop.
#pragma once

#include <QApplication>

#include <functional>

class TBrioApplication : public QApplication {
  Q_OBJECT
public:
  TBrioApplication(int &argc, char **argv);
  bool notify(QObject *AReceiver, QEvent *AEvent) override;

  // Receives the message of an error that escaped an event handler; it is
  // always logged first.
  static void SetErrorHandler(std::function<void(const QString &)> AHandler);
};
