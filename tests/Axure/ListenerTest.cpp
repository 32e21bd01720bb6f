// The preview listener: polling, the notify server and the templates.
#include "AxureTestSupport.h"
#include "PreviewSim.h"
#include "UAxure.h"

#include "Tessel.Exceptions.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <memory>
#include <vector>

namespace {

// A listener on a free notify port with its own template folder, recording
// every poll result.
struct TListenerRig {
  explicit TListenerRig(const QString &AURL, TAxureTemplates ATemplates = {}) {
    Listener = std::make_unique<TAxurePreviewListener>(nullptr, 0, std::move(ATemplates));
    Listener->SetURL(AURL);
    Listener->SetOnAxurePreviewState([this](bool AIsPreview) { States.push_back(AIsPreview); });
    Listener->SetOnActivateEvent([this](QObject *ASender) {
      if (!ASender)
        ++Activations;
    });
  }
  ~TListenerRig() {
    if (Listener)
      Listener->Stop();
  }
  size_t Polls() const { return States.size(); }

  std::unique_ptr<TAxurePreviewListener> Listener;
  std::vector<bool> States;
  std::atomic<int> Activations{0};
};

QString DocumentURL(const PreviewSim::TPreviewSim &ASim) {
  return ASim.BaseURL() + QStringLiteral("/data/document.js");
}

// The poll worker threads alive in this process (the listener names them
// where the system lets it); -1 where they cannot be counted.
int PollWorkers() {
#ifdef __linux__
  int count = 0;
  const QFileInfoList tasks = QDir(QStringLiteral("/proc/self/task")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QFileInfo &task : tasks) {
    QFile name(task.filePath() + QStringLiteral("/comm"));
    if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "brio-poll")
      ++count;
  }
  return count;
#else
  return -1;
#endif
}

} // namespace

TEST(PreviewListener, ReportsPreviewUpErrorStatusAndAServerGoneAndBack) {
  PreviewSim::TPreviewSim sim(AxureTest::SampleDir());
  ASSERT_GT(sim.Start(), 0);
  TListenerRig rig(DocumentURL(sim));
  rig.Listener->SetPollInterval(20);
  rig.Listener->Start();
  EXPECT_TRUE(rig.Listener->IsRunning());
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return rig.Polls() >= 1; }));
  EXPECT_TRUE(rig.States.back());
  EXPECT_TRUE(rig.Listener->IsPreviewState());
  // The timer runs again after every poll, so the next ones follow, all on
  // one worker thread over one kept connection.
  const size_t before = rig.Polls();
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return rig.Polls() >= before + 2; }));
  EXPECT_EQ(sim.ConnectionCount(), 1);
  if (const int workers = PollWorkers(); workers >= 0) {
    EXPECT_EQ(workers, 1);
  }

  sim.SetStatus(QStringLiteral("/data/document.js"), 404);
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return !rig.States.back(); }));
  EXPECT_FALSE(rig.Listener->IsPreviewState());

  sim.ClearFaults();
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return rig.States.back(); }));
  // The server goes away, its kept connection with it: nothing answering is
  // reported, again and again, not just once.
  const int port = sim.Port();
  sim.Stop();
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return !rig.States.back(); }));
  const size_t off = rig.Polls();
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return rig.Polls() >= off + 2; }));
  EXPECT_FALSE(rig.States.back());
  EXPECT_FALSE(rig.Listener->IsPreviewState());
  // Back on the same port: the next poll connects again and sees it.
  const int connections = sim.ConnectionCount();
  ASSERT_EQ(sim.Start(port), port);
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return rig.States.back(); }));
  EXPECT_TRUE(rig.Listener->IsPreviewState());
  EXPECT_EQ(sim.ConnectionCount(), connections + 1);
}

TEST(PreviewListener, EnablePausesPollingAndAPollInFlightResumesIt) {
  PreviewSim::TPreviewSim sim(AxureTest::SampleDir());
  ASSERT_GT(sim.Start(), 0);
  TListenerRig rig(DocumentURL(sim));
  rig.Listener->SetPollInterval(20);
  EXPECT_FALSE(rig.Listener->IsTimerActive());
  rig.Listener->SetEnable(true);
  EXPECT_TRUE(rig.Listener->Enable());
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return rig.Polls() >= 2; }));

  rig.Listener->SetEnable(false);
  EXPECT_FALSE(rig.Listener->IsTimerActive());
  // Let a poll that was already under way arrive, then nothing more comes.
  TestSupport::WaitUntil([] { return false; }, 150);
  const size_t paused = rig.Polls();
  TestSupport::WaitUntil([] { return false; }, 150);
  EXPECT_EQ(rig.Polls(), paused);

  // Pausing while a poll is in flight: its end turns polling on again.
  sim.SetDelay(QStringLiteral("/data/document.js"), 300);
  rig.Listener->Start(); // starts one poll at once
  rig.Listener->SetEnable(false);
  EXPECT_FALSE(rig.Listener->IsTimerActive());
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return rig.Polls() > paused; }));
  EXPECT_TRUE(rig.Listener->IsTimerActive());
  sim.ClearFaults();
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return rig.Polls() > paused + 2; }));

  // A stopped listener stays quiet and cannot be started again.
  rig.Listener->Stop();
  EXPECT_FALSE(rig.Listener->IsTimerActive());
  rig.Listener->SetEnable(true);
  EXPECT_FALSE(rig.Listener->IsTimerActive());
  try {
    rig.Listener->Start();
    FAIL() << "Start after Stop must raise";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("UnKnown Error."));
  }
}

// A preview server that accepts the poll and never answers: the poll ends
// within a few seconds all the same, and activating the window meanwhile
// starts no second poll.
TEST(PreviewListener, AHungPreviewServerEndsThePollInBoundedTimeAndPollsDoNotPileUp) {
  PreviewSim::TPreviewSim sim(AxureTest::SampleDir());
  ASSERT_GT(sim.Start(), 0);
  const QString path = QStringLiteral("/data/document.js");
  sim.SetDelay(path, 600000);
  TListenerRig rig(DocumentURL(sim));
  std::vector<int> requestsAtEnd;
  rig.Listener->SetOnAxurePreviewState([&](bool AIsPreview) {
    rig.States.push_back(AIsPreview);
    requestsAtEnd.push_back(sim.RequestCount(path));
  });
  rig.Listener->SetPollInterval(20);
  QElapsedTimer clock;
  clock.start();
  rig.Listener->Start();
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return sim.RequestCount(path) == 1; }));
  // The window is activated again and again while the poll hangs.
  for (int i = 0; i < 5; ++i) {
    rig.Listener->SetEnable(false);
    rig.Listener->SetEnable(true);
    TestSupport::WaitUntil([] { return false; }, 40);
  }
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return rig.Polls() >= 1; }, 10000));
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_FALSE(rig.States.front());
  EXPECT_EQ(requestsAtEnd.front(), 1);
  rig.Listener->Stop();
  sim.Stop();
}

TEST(PreviewListener, AnyRequestToTheNotifyPortActivates) {
  TListenerRig rig(QStringLiteral("http://127.0.0.1:") + QString::number(AxureTest::ClosedPort()) +
                   QStringLiteral("/data/document.js"));
  rig.Listener->Start();
  const int port = rig.Listener->NotifyServerPort();
  ASSERT_GT(port, 0);
  const QString base = QStringLiteral("http://127.0.0.1:") + QString::number(port);
  EXPECT_EQ(AxureTest::Request(base + QStringLiteral("/notify?port=32767")), 200);
  EXPECT_EQ(AxureTest::Request(base + QStringLiteral("/")), 200);
  EXPECT_EQ(AxureTest::Request(base + QStringLiteral("/some/other/path"), "POST"), 200);
  EXPECT_EQ(AxureTest::Request(base + QStringLiteral("/x"), "DELETE"), 200);
  EXPECT_EQ(rig.Activations.load(), 4);
}

TEST(PreviewListener, ATakenNotifyPortIsLoggedAndPollingGoesOn) {
  TListenerRig first(QStringLiteral("http://127.0.0.1:1/data/document.js"));
  first.Listener->Start();
  const int port = first.Listener->NotifyServerPort();
  ASSERT_GT(port, 0);

  auto second = std::make_unique<TAxurePreviewListener>(nullptr, port, TAxureTemplates());
  std::vector<bool> states;
  second->SetURL(QStringLiteral("http://127.0.0.1:") + QString::number(AxureTest::ClosedPort()) +
                 QStringLiteral("/data/document.js"));
  second->SetOnAxurePreviewState([&](bool AIsPreview) { states.push_back(AIsPreview); });
  second->Start();
  EXPECT_EQ(second->NotifyServerPort(), 0);
  EXPECT_TRUE(second->IsRunning());
  ASSERT_TRUE(TestSupport::WaitUntil([&] { return !states.empty(); }));
  EXPECT_FALSE(states.front());
  second->Stop();
}

TEST(PreviewListener, DestroyingWithAPollInFlightIsSafe) {
  PreviewSim::TPreviewSim sim(AxureTest::SampleDir());
  ASSERT_GT(sim.Start(), 0);
  sim.SetDelay(QStringLiteral("/data/document.js"), 10000);
  auto fired = std::make_shared<std::atomic<int>>(0);
  {
    TAxurePreviewListener listener(nullptr, 0, {});
    listener.SetURL(DocumentURL(sim));
    listener.SetOnAxurePreviewState([fired](bool) { ++*fired; });
    listener.Start();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return sim.RequestCount(QStringLiteral("/data/document.js")) == 1; }));
    listener.Stop();
  }
  // The poll was aborted and its worker joined: no thread of the listener is
  // left, and nothing reaches the interface thread afterwards.
  if (const int workers = PollWorkers(); workers >= 0) {
    EXPECT_EQ(workers, 0);
  }
  TestSupport::WaitUntil([] { return false; }, 100);
  EXPECT_EQ(fired->load(), 0);
}

namespace {
// The script exactly as Axure's templates must receive it (the notify port
// of the default build).
const QByteArray Script(
    R"(<script id="notifyToBrio">function notifyBrio(a){if(window.$&&$.get){$.get("http://localhost:32760/notify?port="+location.port)}else{if(a<3000){setTimeout(function(){notifyBrio(a+300)},300)}}}notifyBrio(0);</script>)");

// The templates under one base folder, remembering failures in
// AReportedFile when one is given.
TAxureTemplates Under(const QString &ABase, const QString &AReportedFile = QString()) {
  TAxureTemplates templates;
  templates.BaseFolders = {ABase};
  templates.ReportedFile = AReportedFile;
  return templates;
}

QString MakeTemplate(const QString &ABase, const char *AVersion, const QByteArray &AText) {
  const QString path = ABase + QLatin1Char('/') + QLatin1String(AVersion) +
                       QStringLiteral("/DefaultSettings/Prototype_Files/start.html");
  TestSupport::WriteAll(path, AText);
  return path;
}
} // namespace

TEST(PreviewListener, TemplatesReceiveTheNotifyScriptOnce) {
  if (BrioConfig::NotifyPort != 32760)
    GTEST_SKIP() << "the script text below is the one of the default notify port";
  EXPECT_EQ(QByteArray(NotifyScript), Script);
  const QString base = TestSupport::MakeTempDir(QStringLiteral("axure"));
  // Bytes that are no valid UTF-8 must come back as they were.
  const QByteArray crlf = "<html>\r\n<head>\r\n<title>\xE9t\xE9</title>\r\n</head>\r\n<body></body>\r\n</html>\r\n";
  const QByteArray headless = "<html><body>no head here</body></html>";
  const QByteArray utf8 = "<html><head><title>\xE9\xA2\x84\xE8\xA7\x88</title>\r\n</head></html>";
  const QString rp7 = MakeTemplate(base, "Axure RP Pro 7.0", crlf);
  const QString rp8 = MakeTemplate(base, "Axure RP 8", headless);
  const QString rp9 = MakeTemplate(base, "Axure RP 9", utf8);
  const QString unrelated = MakeTemplate(base, "Axure RP 10", crlf);

  {
    TListenerRig rig(QStringLiteral("http://127.0.0.1:1/data/document.js"), Under(base));
    rig.Listener->Start();
  }
  const QByteArray out7 = TestSupport::ReadAll(rp7);
  QByteArray expected7 = crlf;
  expected7.insert(crlf.indexOf("</head>") - 2, Script);
  EXPECT_EQ(out7, expected7);
  EXPECT_EQ(out7.count(QByteArray(NotifyScriptMarker)), 1);
  EXPECT_EQ(TestSupport::ReadAll(rp8), Script + headless);
  QByteArray expected9 = utf8;
  expected9.insert(utf8.indexOf("</head>") - 2, Script);
  EXPECT_EQ(TestSupport::ReadAll(rp9), expected9);
  EXPECT_EQ(TestSupport::ReadAll(unrelated), crlf);

  // A prepared template is left alone, to the modification time.
  const QDateTime stamp = QFileInfo(rp7).lastModified();
  {
    TListenerRig rig(QStringLiteral("http://127.0.0.1:1/data/document.js"), Under(base));
    rig.Listener->Start();
    rig.Listener->Stop();
    rig.Listener = std::make_unique<TAxurePreviewListener>(nullptr, 0, Under(base));
    rig.Listener->Start();
  }
  EXPECT_EQ(TestSupport::ReadAll(rp7), expected7);
  EXPECT_EQ(QFileInfo(rp7).lastModified(), stamp);
  EXPECT_EQ(TestSupport::ReadAll(rp8), Script + headless);
}

TEST(PreviewListener, InjectionPositionRulesAndTheWayBack) {
  struct TCase {
    QByteArray In;
    QByteArray Out;
  };
  const TCase cases[] = {
      {"<head>\r\n</head>", "<head>" + Script + "\r\n</head>"},
      {"a</head>", Script + "a</head>"}, // fewer than two characters before it
      {"ab</head>", Script + "ab</head>"},
      {"abc</head>x</head>", "a" + Script + "bc</head>x</head>"}, // the first one counts
      {"", Script},
  };
  for (const TCase &c : cases) {
    QByteArray text = c.In;
    EXPECT_TRUE(TAxureTemplates::InjectIntoTemplate(text)) << c.In.constData();
    EXPECT_EQ(text, c.Out) << c.In.constData();
    EXPECT_FALSE(TAxureTemplates::InjectIntoTemplate(text));
    EXPECT_EQ(text, c.Out);
    // Taking it out gives back the very bytes, once.
    EXPECT_TRUE(TAxureTemplates::RemoveFromTemplate(text));
    EXPECT_EQ(text, c.In);
    EXPECT_FALSE(TAxureTemplates::RemoveFromTemplate(text));
    EXPECT_EQ(text, c.In);
  }
  // The marker alone is not our script: such a template is not ours to change.
  const QByteArray foreign = "<head><script id=\"notifyToBrio\">notifyBrio(1)</script>\r\n</head>";
  QByteArray text = foreign;
  EXPECT_FALSE(TAxureTemplates::RemoveFromTemplate(text));
  EXPECT_EQ(text, foreign);
}

namespace {
// Sets a file's modification time well into the past, so that any write
// shows.
void Age(const QString &AFileName) {
  QFile file(AFileName);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC),
                               QFileDevice::FileModificationTime));
}

QDateTime Modified(const QString &AFileName) {
  return QFileInfo(AFileName).fileTime(QFileDevice::FileModificationTime);
}
} // namespace

TEST(AxureTemplates, TheSwitchesPrepareAndRestoreEveryTemplateByteForByte) {
  const QString base = TestSupport::MakeTempDir(QStringLiteral("axure"));
  struct TCase {
    const char *Version;
    QByteArray Text;
  };
  const TCase cases[] = {
      {"Axure RP Pro 7.0", "<html>\r\n<head>\r\n<title>\xE9t\xE9</title>\r\n</head>\r\n<body></body>\r\n</html>\r\n"},
      {"Axure RP 8", "<html><body>no head here</body></html>"},
      {"Axure RP 9", "<html><head><title>\xE9\xA2\x84\xE8\xA7\x88</title>\r\n</head></html>"},
  };
  QStringList paths;
  for (const TCase &c : cases) {
    paths << MakeTemplate(base, c.Version, c.Text);
    Age(paths.back());
  }
  const QDateTime aged = Modified(paths.front());
  const TAxureTemplates templates = Under(base);
  QStringList lines;
  const auto run = [&](TTemplateCommand ACommand) {
    lines.clear();
    return RunTemplateCommand(ACommand, templates, [&](const QString &ALine) { lines << ALine; });
  };
  const auto each = [&](const QString &AWord, const QString &ASummary) {
    QStringList expected;
    for (const QString &path : paths)
      expected << AWord + QStringLiteral(": ") + QDir::toNativeSeparators(path);
    return expected << ASummary;
  };

  // Nothing of ours in them yet: restoring leaves every file alone.
  EXPECT_EQ(run(TTemplateCommand::Restore), 0);
  EXPECT_EQ(lines, each(QStringLiteral("untouched"),
                        QStringLiteral("Axure templates: 3 found, 0 restored, 3 untouched, 0 failed.")));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(TestSupport::ReadAll(paths[i]), cases[i].Text);
    EXPECT_EQ(Modified(paths[i]), aged) << paths[i].toStdString();
  }

  EXPECT_EQ(run(TTemplateCommand::Prepare), 0);
  EXPECT_EQ(lines, each(QStringLiteral("prepared"),
                        QStringLiteral("Axure templates: 3 found, 3 prepared, 0 already prepared, 0 failed.")));
  for (size_t i = 0; i < std::size(cases); ++i) {
    QByteArray prepared = cases[i].Text;
    TAxureTemplates::InjectIntoTemplate(prepared);
    EXPECT_EQ(TestSupport::ReadAll(paths[i]), prepared) << cases[i].Version;
  }
  EXPECT_EQ(run(TTemplateCommand::Prepare), 0);
  EXPECT_EQ(lines, each(QStringLiteral("already prepared"),
                        QStringLiteral("Axure templates: 3 found, 0 prepared, 3 already prepared, 0 failed.")));

  EXPECT_EQ(run(TTemplateCommand::Restore), 0);
  EXPECT_EQ(lines, each(QStringLiteral("restored"),
                        QStringLiteral("Axure templates: 3 found, 3 restored, 0 untouched, 0 failed.")));
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(TestSupport::ReadAll(paths[i]), cases[i].Text) << cases[i].Version;

  EXPECT_EQ(run(TTemplateCommand::Conflict), 2);
  EXPECT_EQ(lines.size(), 1);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(TestSupport::ReadAll(paths[i]), cases[i].Text);
}

TEST(PreviewListener, AnUnwritableTemplateIsLoggedOnceAndTheNotifyServerStartsAllTheSame) {
  const QString base = TestSupport::MakeTempDir(QStringLiteral("axure"));
  const QByteArray text = "<html>\r\n<head>\r\n</head>\r\n</html>\r\n";
  QByteArray prepared = text;
  TAxureTemplates::InjectIntoTemplate(prepared);
  const QString writable = MakeTemplate(base, "Axure RP 8", text);
  const QString locked = MakeTemplate(base, "Axure RP 9", text);
  const struct TThaw {
    QString File;
    ~TThaw() { TestSupport::ThawFile(File); }
  } thaw{locked};
  if (!TestSupport::FreezeFile(locked))
    GTEST_SKIP() << "no way to make a file read-only here";

  const TAxureTemplates templates =
      Under(base, TestSupport::MakeTempDir(QStringLiteral("data")) + QStringLiteral("/reported.txt"));
  TestSupport::TLogCapture log(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
  const auto start = [&] {
    TListenerRig rig(QStringLiteral("http://127.0.0.1:1/data/document.js"), templates);
    rig.Listener->Start();
    EXPECT_GT(rig.Listener->NotifyServerPort(), 0) << "the notify server starts whatever the templates do";
  };
  const auto failures = [&] {
    const QString line = QStringLiteral(" Error: InjectNotifyScript Cannot write file \"") +
                         QDir::toNativeSeparators(locked) + QLatin1Char('"');
    return log.Lines().filter(line).size();
  };

  // The same failure at every start is logged once.
  start();
  start();
  EXPECT_EQ(failures(), 1);
  EXPECT_EQ(TestSupport::ReadAll(writable), prepared);
  EXPECT_EQ(TestSupport::ReadAll(locked), text);

  // Once it could be prepared, the memory is gone ...
  TestSupport::ThawFile(locked);
  start();
  EXPECT_EQ(TestSupport::ReadAll(locked), prepared);
  EXPECT_FALSE(QFileInfo::exists(templates.ReportedFile));
  EXPECT_EQ(failures(), 1);
  // ... and a template that fails again is news again.
  TestSupport::WriteAll(locked, text);
  ASSERT_TRUE(TestSupport::FreezeFile(locked));
  start();
  start();
  EXPECT_EQ(failures(), 2);
  EXPECT_EQ(TestSupport::ReadAll(locked), text);
}
