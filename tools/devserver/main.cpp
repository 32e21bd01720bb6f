// brio-devserver: the local stand-in for the Brio collaboration service.
#include "DevServer.h"

#include "BrioConfig.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {
// The handler shares just this flag with the main loop. volatile sig_atomic_t is the type the
// language guarantees a signal handler may write while the program is reading it.
volatile std::sig_atomic_t GStop = 0;

// Runs in signal context, where locking, allocating or printing is not allowed, so stopping the
// server is left to the loop in main.
void OnSignal(int) { GStop = 1; }

// Goes to standard output for --help and to standard error after an unknown argument. The port and
// version defaults come from the same constants main starts with, so the text follows them when
// they change.
void Usage(std::ostream &AOut) {
  AOut << "Usage: brio-devserver [--port N] [--data DIR] [--latest-version V] [--max-upload-mb N]\n"
          "                      [--token-days N] [--quiet]\n"
          "\n"
          "Serves the Brio service API under /api/v1/ (and /apiforapp/v1/) and its web pages\n"
          "on 127.0.0.1, keeping users, teams, projects and uploads in DIR.\n"
          "\n"
          "  --port N             port to listen on (default "
       << BrioConfig::DevServerPort
       << ")\n"
          "  --data DIR           data folder (default ./devserver-data)\n"
          "  --latest-version V   version reported by the plug-in update check (default "
       << BrioConfig::ClientVersion
       << ")\n"
          "  --max-upload-mb N    largest archive an upload may carry (default 2048)\n"
          "  --token-days N       days a sign-in stays valid (default 30)\n"
          "  --quiet              do not print one line per request\n"
          "  --help               show this text\n"
          "\n"
          "Confirm a simulated QR-code sign-in (the secret is made on the first start):\n"
          "  curl -H \"X-Brio-Admin-Secret: $(cat DIR/admin-secret)\" \\\n"
          "       -d 'ticket=TICKET&account=demo@example.com' http://127.0.0.1:PORT/admin/qrcode/confirm\n";
}
} // namespace

int main(int argc, char **argv) {
  BrioDev::TDevServerOptions options;
  options.Port = BrioConfig::DevServerPort;
  options.DataDir = "devserver-data";
  options.LatestPluginVersion = BrioConfig::ClientVersion;
  options.LogRequests = true;
  // A running service keeps no request contents: its log line is enough.
  options.CaptureCount = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the argument after the current one and moves i on, so the loop does not read the value
    // as an option. With "--port 8080" at i = 1 it returns "8080" and leaves i at 2. It ends the
    // program with code 2 when nothing follows.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << arg << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      Usage(std::cout);
      return 0;
    } else if (arg == "--port") {
      const std::string v = value();
      char *end = nullptr;
      const long port = std::strtol(v.c_str(), &end, 10);
      // The empty check is needed because strtol turns "" into 0 with end already at the
      // terminator. A leftover such as the "x" in "80x" is refused too, and a number too large for
      // long is clamped and then fails the range test.
      if (v.empty() || *end != '\0' || port < 0 || port > 65535) {
        std::cerr << "invalid port: " << v << "\n";
        return 2;
      }
      options.Port = static_cast<int>(port);
    } else if (arg == "--data") {
      options.DataDir = value();
    } else if (arg == "--latest-version") {
      options.LatestPluginVersion = value();
    } else if (arg == "--max-upload-mb" || arg == "--token-days") {
      const std::string v = value();
      char *end = nullptr;
      const long long n = std::strtoll(v.c_str(), &end, 10);
      // The upper bound of 2^30 keeps both products below within 64 bits: as megabytes it gives
      // 2^50 bytes, as days about 9.3e13 seconds.
      if (v.empty() || *end != '\0' || n <= 0 || n > (1LL << 30)) {
        std::cerr << "invalid " << arg << ": " << v << "\n";
        return 2;
      }
      if (arg == "--max-upload-mb")
        options.MaxUploadBytes = static_cast<std::uint64_t>(n) * 1024u * 1024u;
      else
        options.TokenLifetimeSeconds = static_cast<std::int64_t>(n) * 24 * 3600;
    } else if (arg == "--quiet") {
      options.LogRequests = false;
    } else {
      std::cerr << "unknown argument: " << arg << "\n";
      Usage(std::cerr);
      return 2;
    }
  }

  // Installed before Start, so a Ctrl+C during startup is remembered in GStop and the loop below
  // ends at once, still passing through Stop.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  BrioDev::TDevServer server(options);
  try {
    server.Start();
  } catch (const std::exception &e) {
    std::cerr << "brio-devserver: " << e.what() << "\n";
    return 1;
  }
  std::cout << server.SignInInstructions() << "\nData folder: " << options.DataDir
            << "\nQR-code confirmations need the admin secret in " << server.AdminSecretFile()
            << "\nPress Ctrl+C to stop." << std::endl;
  // Polls ten times a second: 100 * 1000 * 1000 ns is 0.1 s. A signal may cut the sleep short,
  // which is harmless because the condition is simply tested again. The loop also ends when the
  // server is no longer running.
  while (!GStop && server.IsRunning()) {
    struct timespec t {
      0, 100 * 1000 * 1000
    };
    nanosleep(&t, nullptr);
  }
  server.Stop();
  return 0;
}
