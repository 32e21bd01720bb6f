// Steps handed to another thread's event queue, in a way ThreadSanitizer can
// follow. A queued call is synchronised inside Qt, where the checker cannot
// see it, so it would take the step's data (and the event Qt frees after
// running it) for a race. A thread that takes hand-overs makes a receiver
// for itself; a step posted to an object of that thread goes through the
// receiver, which marks the hand-over before it touches the step.
#pragma once

#include <QObject>

#include <functional>

// The receiver of one thread: made on that thread, and destroyed there too
// (before the thread ends); while it exists, posts to the thread use it.
// Without one, steps still arrive (a plain queued call), unmarked.
class THandOverReceiver : public QObject {
public:
  THandOverReceiver();
  ~THandOverReceiver() override;
  THandOverReceiver(const THandOverReceiver &) = delete;
  THandOverReceiver &operator=(const THandOverReceiver &) = delete;

protected:
  bool event(QEvent *AEvent) override;
};

// Runs AStep on the thread AContext lives in, from that thread's event loop;
// dropped when AContext is destroyed before it runs. Safe on any thread.
void PostToThreadOf(QObject *AContext, std::function<void()> AStep);
