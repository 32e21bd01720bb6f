// The text caret blinks while the user works with the window and rests,
// shown and steady, once nobody has typed, clicked or moved the pointer for a
// while, as desktops do. A blinking caret redraws its field twice a second
// for as long as the window stays open; left beside Axure all day, that was
// most of what the program cost while it waited.
#pragma once

namespace CaretRest {
// Watches the application's input from now on (once; later calls only change
// the delay). The caret rests after AAfterMs without input and blinks again
// at the next key, click, wheel turn or pointer move.
void Install(int AAfterMs = 10000);
// True while the caret rests.
bool IsResting();
} // namespace CaretRest
