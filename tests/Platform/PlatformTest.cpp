#include "Platform.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <stop_token>
#include <thread>
#include <vector>

TEST(Platform, FoldersFollowTheSandboxedXdgLocations) {
#ifdef _WIN32
  GTEST_SKIP() << "the XDG folders are Linux's; WindowsPlatform.FoldersAreTheUsersKnownFoldersWhateverItsName covers Windows";
#endif
  const QString root = TestSupport::SandboxRoot();
  EXPECT_EQ(Platform::RoamingAppDataDir(), root + QStringLiteral("/home/.local/share/Orcaline"));
  EXPECT_TRUE(Platform::TempDir().startsWith(root));
  EXPECT_FALSE(Platform::DocumentsDir().isEmpty());
  EXPECT_EQ(Platform::LockFileDir(), root + QStringLiteral("/runtime"));
}

TEST(Platform, AnsiRoundTripAndSubstitute) {
  // Every code page we meet (936, 1252, UTF-8) holds these; Chinese text
  // in each code page is WindowsPlatform.AnsiIsTheSystemCodePage's.
  const QString text = QStringLiteral("Brio \u00e9");
  EXPECT_EQ(Platform::FromAnsi(Platform::ToAnsi(text)), text);
  // A lone surrogate has no encoding: it becomes a substitute, never a failure.
  QString broken = QStringLiteral("a");
  broken.append(QChar(0xD800));
  broken.append(QLatin1Char('b'));
  const QByteArray bytes = Platform::ToAnsi(broken);
  EXPECT_TRUE(bytes.startsWith('a'));
  EXPECT_TRUE(bytes.endsWith('b'));
  EXPECT_GT(bytes.size(), 2);
}

TEST(Platform, SingleInstanceLockIsExclusiveAndReleased) {
  const QString name = QStringLiteral("brio-test-lock");
  {
    Platform::SingleInstanceLock first(name);
    ASSERT_TRUE(first.TryAcquire());
    EXPECT_TRUE(first.TryAcquire()); // taking it again in the same holder is fine
    Platform::SingleInstanceLock second(name);
    EXPECT_FALSE(second.TryAcquire());
    EXPECT_FALSE(second.IsHeld());
#ifndef _WIN32
    EXPECT_TRUE(QFileInfo::exists(Platform::LockFilePath(name))); // Windows' named mutex has no file
#endif
    EXPECT_TRUE(second.Error().isEmpty());
  }
  Platform::SingleInstanceLock third(name);
  EXPECT_TRUE(third.TryAcquire());
}

TEST(Platform, VersionNumbersFromTheLeadingDottedRun) {
  struct TCase {
    const char *Text;
    int Major, Minor, Build;
  };
  for (const TCase &c :
       {TCase{"6.1.0-18-amd64", 6, 1, 0}, TCase{"10.0.19045", 10, 0, 19045}, TCase{"5.15", 5, 15, 0},
        TCase{"4", 4, 0, 0}, TCase{"", 0, 0, 0}, TCase{"generic", 0, 0, 0}, TCase{"6.8.12+rpt-rpi-v8", 6, 8, 12}}) {
    int major = -1, minor = -1, build = -1;
    Platform::SplitVersionNumbers(QString::fromLatin1(c.Text), major, minor, build);
    EXPECT_EQ(major, c.Major) << c.Text;
    EXPECT_EQ(minor, c.Minor) << c.Text;
    EXPECT_EQ(build, c.Build) << c.Text;
  }
}

TEST(Platform, ProxyExceptionLists) {
  const struct {
    const char *Host;
    const char *List;
    bool Bypassed;
  } cases[] = {
      {"api.example.com", "example.com", true},
      {"api.example.com", ".example.com", true},
      {"example.com", ".example.com", true},
      {"badexample.com", "example.com", false},
      {"API.Example.COM", "example.com", true},
      {"api.example.com", "localhost, 127.0.0.1 ,intranet", false},
      {"intranet", "localhost;intranet", true},
      {"intranet", "<local>", true},
      {"intranet.corp", "<local>", false},
      {"anything.org", "*", true},
      {"host.corp.net", "*.corp.net", true},
      {"10.2.3.4", "10.*", true},
      {"10.2.3.4", "10.0.0.0/8", true},
      {"11.2.3.4", "10.0.0.0/8", false},
      {"192.168.1.200", "192.168.1.128/25", true},
      {"192.168.1.100", "192.168.1.128/25", false},
      {"api.example.com", "http://example.com:8080", true},
      {"api.example.com", "", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Platform::ProxyBypassed(QString::fromUtf8(c.Host), QString::fromUtf8(c.List)), c.Bypassed)
        << c.Host << " / " << c.List;
}

TEST(Platform, ProxyFromTheWindowsSettingsList) {
  const QString perScheme = QStringLiteral("http=web:80;https=secure:443;socks=sox:1080");
  EXPECT_EQ(Platform::ProxyFromList(perScheme, QStringLiteral("https")), QStringLiteral("http://secure:443"));
  EXPECT_EQ(Platform::ProxyFromList(perScheme, QStringLiteral("http")), QStringLiteral("http://web:80"));
  EXPECT_EQ(Platform::ProxyFromList(QStringLiteral("proxy:8080"), QStringLiteral("https")),
            QStringLiteral("http://proxy:8080"));
  EXPECT_EQ(Platform::ProxyFromList(QStringLiteral("socks=sox:1080"), QStringLiteral("https")),
            QStringLiteral("socks4://sox:1080"));
  EXPECT_EQ(Platform::ProxyFromList(QStringLiteral("http=web:80"), QStringLiteral("https")), QString());
  // A list from a configuration script: the first one.
  EXPECT_EQ(Platform::ProxyFromList(QStringLiteral("one:3128;two:3128"), QStringLiteral("https")),
            QStringLiteral("http://one:3128"));
}

TEST(Platform, SystemProxyFromTheEnvironment) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows takes the proxy from the user's Internet settings, not from the environment";
#endif
  struct TEnv {
    ~TEnv() {
      for (const char *name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "no_proxy", "NO_PROXY"})
        qunsetenv(name);
    }
  } restore;
  const QString service = QStringLiteral("https://brio.example.com/api");
  EXPECT_EQ(Platform::SystemProxyFor(service), QString());
  qputenv("http_proxy", "plain:3128");
  EXPECT_EQ(Platform::SystemProxyFor(QStringLiteral("http://brio.example.com/")), QStringLiteral("http://plain:3128"));
  EXPECT_EQ(Platform::SystemProxyFor(service), QString()); // https has a setting of its own
  qputenv("all_proxy", "socks5h://sox:1080");
  EXPECT_EQ(Platform::SystemProxyFor(service), QStringLiteral("socks5h://sox:1080"));
  qputenv("HTTPS_PROXY", "http://user:secret@secure:8443");
  EXPECT_EQ(Platform::SystemProxyFor(service), QStringLiteral("http://user:secret@secure:8443"));
  qputenv("https_proxy", "lower:8443");
  EXPECT_EQ(Platform::SystemProxyFor(service), QStringLiteral("http://lower:8443"));
  qputenv("NO_PROXY", "example.com");
  EXPECT_EQ(Platform::SystemProxyFor(service), QString());
  qputenv("no_proxy", "other.org");
  EXPECT_EQ(Platform::SystemProxyFor(service), QStringLiteral("http://lower:8443")); // the lower-case list wins
  // This machine is never reached through a proxy.
  for (const char *local : {"http://127.0.0.1:32767/start.html", "https://localhost:8765/api", "http://[::1]:80/"})
    EXPECT_EQ(Platform::SystemProxyFor(QString::fromUtf8(local)), QString()) << local;
}

// Threads that matched a regular expression end like any other (the
// Windows runtime crashed them on their way out while Qt's matcher kept
// per-thread state); several at once, as the upload run and its helpers do.
TEST(Platform, ThreadsThatMatchedRegularExpressionsEndCleanly) {
  std::vector<std::thread> threads;
  std::atomic<int> matched{0};
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&matched] {
      const QRegularExpression page(QStringLiteral("[^\"]+\\.html"), QRegularExpression::CaseInsensitiveOption);
      QRegularExpressionMatchIterator it = page.globalMatch(QStringLiteral("\"a.html\" \"b.HTML\" \"c.png\""));
      while (it.hasNext()) {
        it.next();
        ++matched;
      }
    });
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(matched, 8);
}

// A side thread runs its procedure and, when it goes, asks it to stop and
// waits for it; an empty one, or one whose thread moved on, holds nothing.
TEST(Platform, SideThreadIsAskedToStopAndJoinedWhenItGoes) {
  std::atomic<bool> started{false};
  std::atomic<bool> stopped{false};
  {
    Platform::SideThread first([&](const std::stop_token &AStop) {
      started = true;
      while (!AStop.stop_requested())
        std::this_thread::yield();
      stopped = true;
    });
    Platform::SideThread moved(std::move(first));
    while (!started)
      std::this_thread::yield();
    Platform::SideThread empty;
  }
  EXPECT_TRUE(stopped);
}

#ifndef _WIN32
#include <sched.h>

// On Linux the thread begins on another processor than its creator's (with
// more than one to choose from), and may use all of them again once
// running.
TEST(Platform, SideThreadBeginsAwayFromItsCreatorsProcessor) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  if (CPU_COUNT(&allowed) < 2)
    GTEST_SKIP() << "one processor: nowhere else to begin";
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::atomic<int> first{-1};
    cpu_set_t running;
    CPU_ZERO(&running);
    const int before = sched_getcpu();
    {
      Platform::SideThread thread([&](const std::stop_token &) {
        sched_getaffinity(0, sizeof running, &running);
        first = sched_getcpu();
      });
    }
    const int after = sched_getcpu();
    if (before != after)
      continue; // the creator moved meanwhile: which processor it left is unknown
    EXPECT_NE(first.load(), before);
    EXPECT_TRUE(CPU_EQUAL(&running, &allowed));
    return;
  }
  GTEST_SKIP() << "the creating thread kept moving between processors";
}
#endif
