// libcurl is loaded when it is first used, not when the program starts: the
// library and the dozens it depends on cost more to load than the whole
// window costs to show, and nothing needs them before the first request.
//
// The curl_* functions the program calls are defined here and forward to the
// loaded library; code keeps calling libcurl's own API. The first call of any
// of them loads the library and runs its global initialisation (thread-safe
// in every libcurl we run with). When the library cannot be loaded, the calls
// fail the way libcurl reports failures (no handle, CURLE_FAILED_INIT) and
// LoadError() tells why. A load waits while the program holds loads back
// (Tessel.LoadGate.h).
#pragma once

#include <QString>

namespace CurlLibrary {
// Loads the library and initialises it if not done yet; true when usable.
bool Load();
// Why the last load failed (empty when it did not).
QString LoadError();
} // namespace CurlLibrary
