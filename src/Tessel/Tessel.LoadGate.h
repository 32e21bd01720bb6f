// Loading a library holds the process's loader lock for milliseconds, and
// drawing the first frame may need that lock too (Qt loads its plugins on
// demand). While the program starts it holds such loads back: until
// Release(), or until the time given to HoldBack has passed.
#pragma once

#include <QObject>

#include <functional>

namespace LoadGate {
// Holds loads back for at most AMaxWaitMs from now. The thread that calls
// it is never held up by WaitWhileHeld (it is the one drawing the frame).
void HoldBack(int AMaxWaitMs);
void Release();
bool IsHeld();
// On another thread: waits while loads are held back.
void WaitWhileHeld();
// Runs AProc on AContext's thread once loads are no longer held back: at
// once (on the calling thread) when they are not, else after Release() or
// the time limit, whichever comes first. Nothing runs if AContext is gone.
void WhenReleased(QObject *AContext, std::function<void()> AProc);
} // namespace LoadGate
