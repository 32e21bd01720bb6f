#include "Tessel.HandOver.h"

#include "ThreadChecks.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QThread>

#include <mutex>

namespace {

const QEvent::Type HandOverEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class THandOver : public QEvent {
public:
  THandOver(QObject *AContext, std::function<void()> AStep)
      : QEvent(HandOverEvent), Context(AContext), Step(std::move(AStep)) {}
  QPointer<QObject> Context;
  std::function<void()> Step;
};

// The receivers, by thread. Posting holds the lock, so a receiver is not
// destroyed while an event is being posted to it.
std::mutex Lock;
QHash<QThread *, THandOverReceiver *> &Receivers() {
  static QHash<QThread *, THandOverReceiver *> receivers;
  return receivers;
}

#ifdef BRIO_THREAD_CHECKS
// The receiver made on this thread, if any.
thread_local THandOverReceiver *GThreadReceiver = nullptr;

// Qt calls this for every event it delivers, before the application's event
// filters and notify, which read the event too: the hand-over has to be
// marked before any of them.
bool MarkHandOverDelivery(void **AData) {
  if (GThreadReceiver && AData[0] == GThreadReceiver)
    ThreadChecks::Acquire(GThreadReceiver);
  return false; // deliver as usual
}
#endif

} // namespace

THandOverReceiver::THandOverReceiver() {
#ifdef BRIO_THREAD_CHECKS
  static std::once_flag registered;
  std::call_once(registered, [] { QInternal::registerCallback(QInternal::EventNotifyCallback, MarkHandOverDelivery); });
  GThreadReceiver = this;
#endif
  std::lock_guard guard(Lock);
  Receivers().insert(thread(), this);
}

THandOverReceiver::~THandOverReceiver() {
#ifdef BRIO_THREAD_CHECKS
  if (GThreadReceiver == this)
    GThreadReceiver = nullptr;
#endif
  std::lock_guard guard(Lock);
  auto found = Receivers().find(thread());
  if (found != Receivers().end() && found.value() == this)
    Receivers().erase(found);
}

bool THandOverReceiver::event(QEvent *AEvent) {
  // Before anything of the event is read: it was made on the posting thread.
  ThreadChecks::Acquire(this);
  if (AEvent->type() != HandOverEvent)
    return QObject::event(AEvent);
  auto *handOver = static_cast<THandOver *>(AEvent);
  if (handOver->Context && handOver->Step)
    handOver->Step();
  return true;
}

void PostToThreadOf(QObject *AContext, std::function<void()> AStep) {
  if (!AContext)
    return;
  std::unique_lock guard(Lock);
  THandOverReceiver *receiver = Receivers().value(AContext->thread());
  if (!receiver) {
    guard.unlock();
    QMetaObject::invokeMethod(AContext, std::move(AStep), Qt::QueuedConnection);
    return;
  }
  auto *event = new THandOver(AContext, std::move(AStep));
  ThreadChecks::Release(receiver);
  QCoreApplication::postEvent(receiver, event);
}
