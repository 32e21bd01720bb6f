// The client's view of every fault the stand-in service can inject: each of
// the ten operations ends in exactly one call.
#include "Model.Brio.h"

#include "DevServer.h"

#include "TestLanguage.h"
#include "TestSupport.h"
#include "UAppOptions.h"
#include "ULanguageManager.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

using BrioDev::TFault;
using BrioDev::TFaultKind;
namespace Demo = BrioDev::Demo;

namespace {
QString Q(const char *AText) { return QString::fromUtf8(AText); }

struct TCalls {
  std::atomic<int> Successes{0};
  std::atomic<int> Failures{0};
  QByteArray Raw; // what a raw-reply operation handed over
  int Total() const { return Successes + Failures; }
};

class ServiceFaultsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { TestSupport::LoadEnglishTexts(); }
  static void TearDownTestSuite() { FinalizeLanguageManager(); }

  void StartService(const std::function<void(BrioDev::TDevServerOptions &)> &ATune = {}) {
    BrioDev::TDevServerOptions o;
    o.DataDir = TestSupport::MakeTempDir(QStringLiteral("service")).toStdString();
    if (ATune)
      ATune(o);
    FServer = std::make_unique<BrioDev::TDevServer>(o);
    FServer->Start();
    AppOptions()->Team()->TeamID.clear();
    AppOptions()->Project()->ProjectID.clear();
    FModel = std::make_unique<TBrioModel>();
    FModel->SetPrivateDeploymentApi(QString::fromStdString(FServer->WebAddress()));
    FModel->SetToken(QString::fromStdString(FServer->IssueToken(Demo::Email)));
    FArchive = TestSupport::MakeTempDir() + QStringLiteral("/brio_axure_pack.zip");
  }

  void TearDown() override {
    FModel.reset();
    if (FServer)
      FServer->Stop();
  }

  std::unique_ptr<BrioDev::TDevServer> FServer;
  std::unique_ptr<TBrioModel> FModel;
  QString FArchive;
};

// Whether the caller of a raw-reply upload reads the reply as a refusal: the
// capture worker succeeds only on a JSON object whose "code" is the number 0.
bool ReadAsRefusal(const QByteArray &AReply) {
  const QJsonDocument doc = QJsonDocument::fromJson(AReply);
  if (!doc.isObject())
    return true;
  const QJsonValue code = doc.object().value(QStringLiteral("code"));
  return !code.isDouble() || code.toDouble() != 0;
}
} // namespace

TEST_F(ServiceFaultsTest, EveryFaultEndsEveryOperationInOneFailure) {
  StartService();
  TestSupport::WriteAll(FArchive, "PK\x03\x04 not really an archive");
  struct TOperation {
    const char *Name;
    const char *Path; // where its request goes
    // Raw operations hand the reply over as it came; their caller reads it.
    bool Raw;
    std::function<void(TCalls &)> Run;
  };
  auto text = [](TCalls &c) { return [&c](const QString &) { ++c.Failures; }; };
  auto none = [](TCalls &c) { return [&c] { ++c.Failures; }; };
  const TOperation operations[] = {
      {"SignIn", "user/signin", false,
       [&](TCalls &c) {
         FModel->SignIn(
             Q(Demo::Email), Q(Demo::Password()), [&](std::unique_ptr<TBrioUserInfo>) { ++c.Successes; }, text(c));
       }},
      {"LoadTeams", "/team", false,
       [&](TCalls &c) { FModel->LoadTeams([&](const std::vector<TTeam> &) { ++c.Successes; }, text(c)); }},
      {"LoadProjects", "app/all/", false,
       [&](TCalls &c) {
         FModel->LoadProjects(
             Q(Demo::TeamID), [&](const TBrioOlProject::TList &) { ++c.Successes; }, text(c));
       }},
      {"CreateProject", "/v1/app/", false,
       [&](TCalls &c) {
         FModel->CreateProject(
             Q("n"), Q("web"), Q(Demo::TeamID), false, [&](const QString &) { ++c.Successes; }, text(c));
       }},
      {"UploadProject", "importFromAxureHTML", true,
       [&](TCalls &c) {
         FModel->UploadProject(
             Q(Demo::ProjectID), FArchive, Q("h"),
             [&](const QString &AReply) {
               c.Raw = AReply.toUtf8();
               ++c.Successes;
             },
             nullptr, none(c));
       }},
      {"CheckShouldUpdate", "shouldUpdate", false,
       [&](TCalls &c) {
         FModel->CheckShouldUpdate(
             Q(Demo::ProjectID), Q("h"), [&](bool) { ++c.Successes; }, text(c));
       }},
      {"GetQRCode", "getQRCode", false,
       [&](TCalls &c) { FModel->GetQRCode([&](const QString &, const QString &) { ++c.Successes; }, none(c)); }},
      {"CheckWeChatLogin", "user/wx", false,
       [&](TCalls &c) {
         FModel->CheckWeChatLogin(
             Q("t"), [&](const TUserInfo &) { ++c.Successes; }, none(c));
       }},
      {"DownloadQRCode", "/qrcode/", true,
       [&](TCalls &c) {
         FModel->DownloadQRCode(
             QString::fromStdString(FServer->WebAddress()) + Q("/qrcode/abc.png"),
             [&](QBuffer *AImage) {
               c.Raw = AImage->data();
               ++c.Successes;
             },
             none(c));
       }},
      {"CheckPluginUpldate", "checkUpdateForBrioPlugin", false,
       [&](TCalls &c) {
         FModel->CheckPluginUpldate([&](bool, const QString &, const QString &) { ++c.Successes; }, text(c));
       }},
  };
  struct TFaultRow {
    const char *Name;
    std::vector<TFault> Faults; // applied in order; a delay goes on to the next
    bool Transport;             // fails the exchange itself, raw operations included
  };
  const TFaultRow faults[] = {
      {"non-JSON", {{TFaultKind::NonJson, "", 0, "", 1}}, false},
      {"array", {{TFaultKind::NotObject, "", 0, "", 1}}, false},
      {"other code", {{TFaultKind::Code, "", 7, "refused by the test", 1}}, false},
      {"status 500", {{TFaultKind::Status, "", 500, "broken", 1}}, true},
      {"status 404", {{TFaultKind::Status, "", 404, "gone", 1}}, true},
      {"dropped", {{TFaultKind::Drop, "", 0, "", 1}}, true},
      {"delayed code", {{TFaultKind::Delay, "", 100, "", 1}, {TFaultKind::Code, "", 9, "later", 1}}, false},
      {"delayed drop", {{TFaultKind::Delay, "", 100, "", 1}, {TFaultKind::Drop, "", 0, "", 1}}, true},
  };
  for (const TFaultRow &row : faults) {
    for (const TOperation &op : operations) {
      SCOPED_TRACE(std::string(row.Name) + " / " + op.Name);
      FServer->ClearFaults();
      for (TFault f : row.Faults) {
        f.PathContains = op.Path;
        FServer->AddFault(f);
      }
      TCalls calls;
      op.Run(calls);
      ASSERT_TRUE(TestSupport::WaitUntil([&] { return calls.Total() >= 1; }));
      TestSupport::WaitUntil([] { return false; }, 30); // a second call would come now
      EXPECT_EQ(calls.Total(), 1);
      if (op.Raw && !row.Transport) {
        // Handed over as it came: the caller reads a refusal (or no picture) in it.
        EXPECT_EQ(calls.Successes, 1);
        if (std::string(op.Name) == "UploadProject")
          EXPECT_TRUE(ReadAsRefusal(calls.Raw)) << calls.Raw.toStdString();
        else
          EXPECT_FALSE(calls.Raw.startsWith("\x89PNG"));
      } else {
        EXPECT_EQ(calls.Failures, 1);
      }
    }
  }
  EXPECT_EQ(FServer->UploadCount(Demo::ProjectID), 0);
}

// An archive over the service's limit is refused with a message the caller
// can show, not a bare status.
TEST_F(ServiceFaultsTest, OversizedUploadIsRefusedWithAMessage) {
  StartService([](BrioDev::TDevServerOptions &o) { o.MaxUploadBytes = 4096; });
  for (int size : {8 * 1024, 512 * 1024}) {
    TestSupport::WriteAll(FArchive, QByteArray("PK\x03\x04") + QByteArray(size, 'x'));
    TCalls calls;
    FModel->UploadProject(
        Q(Demo::ProjectID), FArchive, Q("h"),
        [&](const QString &AReply) {
          calls.Raw = AReply.toUtf8();
          ++calls.Successes;
        },
        nullptr, [&] { ++calls.Failures; });
    ASSERT_EQ(calls.Successes, 1) << size;
    const QJsonObject envelope = QJsonDocument::fromJson(calls.Raw).object();
    EXPECT_EQ(envelope.value(QStringLiteral("code")).toInt(), 413) << size;
    EXPECT_TRUE(envelope.value(QStringLiteral("message")).toString().contains(QStringLiteral("larger")))
        << calls.Raw.toStdString();
  }
  EXPECT_EQ(FServer->UploadCount(Demo::ProjectID), 0);
}
