// Language files, loaders and the language manager.
#include "FormLanguageStringError.h"
#include "Platform.h"
#include "Tessel.FileReader.h"
#include "Tessel.Logger.h"
#include "TestSupport.h"
#include "ULanguageManager.h"
#include "UModalDialogs.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {
// Stands in for the manager where a loader is tested alone.
class TLocaleStub : public ILanguageDefaultLocale, public IMessageLoaderErrorCallback {
public:
  // An exact comparison: "en-us" would not count as built in.
  bool IsDefaultLanguage(const QString &AKey) const override { return BuiltInKeys().contains(AKey); }
  TOrcaLanguageLocale GetLanguageLocale(const QString &) const override { return TOrcaLanguageLocale::oslEnglish; }
  QStringList GetDefaultLanguageListByLocale(TOrcaLanguageLocale ALocale) const override {
    return DefaultLanguageKeys(ALocale);
  }
  // Reports are collected instead of shown, so a test can check their number, the flag and the
  // text.
  void CallbackLoadErrorInfo(bool AIsDefaultLanguage, const QString &AErrorInfo) override {
    Reports.push_back({AIsDefaultLanguage, AErrorInfo});
  }
  static QStringList BuiltInKeys() {
    return {QStringLiteral("zh-CN"), QStringLiteral("zh-TW"), QStringLiteral("en-US"), QStringLiteral("ja-JP")};
  }
  std::vector<std::pair<bool, QString>> Reports;
};

class LanguageTest : public ::testing::Test {
protected:
  void SetUp() override {
    FRoot = TestSupport::MakeTempDir(QStringLiteral("lang"));
    FFolders = {FRoot + QStringLiteral("/config"), FRoot + QStringLiteral("/language")};
    FLogs = FRoot + QStringLiteral("/Logs");
    TLogger::ResetForTesting();
    TLogger::SetLogFolderForTesting(FLogs);
    LanguageErrorTexts = TLanguageErrorTexts::English();
    ModalDialogsForTesting::Enable();
    InstallLanguageWindows();
  }
  void TearDown() override {
    SetLanguageNotices({});
    ModalDialogsForTesting::Disable();
    TLanguageMessageLoader::ClearResourceOverridesForTesting();
    TLogger::ResetForTesting();
  }
  QString Log() const {
    QString all;
    for (const QString &name : QDir(FLogs).entryList({QStringLiteral("*.log")}))
      all += QString::fromUtf8(TestSupport::ReadAll(FLogs + QLatin1Char('/') + name));
    return all;
  }
  QString FRoot;
  TLanguageFolders FFolders;
  QString FLogs;
};

// The code is en_US whatever the key, so "zh-CN" gets it too. The loader tests still receive the
// right texts, because the key decides.
TOrcaLanguageID Lang(const char *AKey) { return {TOrcaLangCode::en_US, QString::fromUtf8(AKey), QString()}; }

// Joins key and display name, so that one list comparison covers both as well as the order.
QStringList Keys(const std::vector<TOrcaLanguageID> &ALanguages) {
  QStringList keys;
  for (const auto &l : ALanguages)
    keys << l.LangKey + QLatin1Char('|') + l.LangDisplay;
  return keys;
}

// The order matters: it is compared as a list, and entries from language.xml are expected after
// these four.
const QStringList BuiltInList = {QStringLiteral("zh-CN|简体中文"), QStringLiteral("zh-TW|繁體中文"),
                                 QStringLiteral("en-US|English"), QStringLiteral("ja-JP|日本語")};
} // namespace

TEST(MessageID, KeysAreNamesWithoutPrefix) {
  // the 58 first texts, the language menu, the upload's pace and its retry,
  // the folder and zip uploads and the command line, what changed, then the
  // upload on every preview
  EXPECT_EQ(OrcaMessageCount, 79u);
  EXPECT_EQ(GetMsgKey(TOrcaMessageID::msgChooseExportFolder), QStringLiteral("ChooseExportFolder"));
  EXPECT_EQ(GetMsgKey(TOrcaMessageID::msgAutoUploadedAt), QStringLiteral("AutoUploadedAt"));
  EXPECT_EQ(GetMsgKey(TOrcaMessageID::msgOK), QStringLiteral("OK"));
  EXPECT_EQ(GetMsgKey(TOrcaMessageID::msgLoginAddress), QStringLiteral("LoginAddress"));
  EXPECT_EQ(GetMsgKey(TOrcaMessageID::msgLoginAccountPromt), QStringLiteral("LoginAccountPromt"));
  EXPECT_EQ(GetMsgKey(TOrcaMessageID::msgSubmit), QStringLiteral("Submit"));
  EXPECT_EQ(TLanguageMessageLoader::ResourceName(QStringLiteral("en-US")), QStringLiteral("LANGUAGE_EN_US"));
}

TEST_F(LanguageTest, EveryBuiltInFileCarriesEveryKey) {
  for (const TOrcaLanguageID &language : BuiltInLanguages()) {
    const QString name = TLanguageMessageLoader::ResourceName(language.LangKey);
    const QByteArray bytes = TLanguageMessageLoader::ReadResource(name);
    // All built-in files but LANGUAGE_ZH_TW start with the UTF-8 byte-order mark, so the property
    // reader has to cope with both kinds.
    EXPECT_EQ(bytes.startsWith("\xEF\xBB\xBF"), name != QLatin1String("LANGUAGE_ZH_TW")) << name.toStdString();
    TProperties props;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    props.LoadFromStream(buffer);
    // Together with the loop below this is an exact match: every known key has a text, and no
    // further keys are in the file.
    EXPECT_EQ(props.Count(), int(OrcaMessageCount)) << name.toStdString();
    for (const TOrcaMessageID id : AllOrcaMessageIDs())
      EXPECT_FALSE(TrimControls(props.GetProperty(GetMsgKey(id))).isEmpty())
          << name.toStdString() << " lacks " << GetMsgKey(id).toStdString();

    TLocaleStub stub;
    // The stub serves in two roles, as the source of the default languages and as the receiver of
    // error reports.
    TLanguageMessageLoader loader(FFolders.LanguageDir, &stub, &stub);
    loader.LoadLanguage(Lang("en-US"), language);
    EXPECT_TRUE(stub.Reports.empty()) << name.toStdString();
  }
}

// Pins a few texts as the files hold them. Some entries of the English file are in Chinese, and a
// "//" in a value belongs to the text, since the reader does not treat it as a comment.
TEST_F(LanguageTest, BuiltInTexts) {
  TLocaleStub stub;
  TLanguageMessageLoader loader(FFolders.LanguageDir, &stub, &stub);
  const TOrcaMessageStrs en = loader.LoadLanguage(Lang("en-US"), Lang("en-US"));
  const TOrcaMessageStrs zh = loader.LoadLanguage(Lang("en-US"), Lang("zh-CN"));
  struct TRow {
    TOrcaMessageID ID;
    const char *English;
    const char *Chinese;
  };
  const TRow rows[] = {
      {TOrcaMessageID::msgOK, "OK", "确定"},
      {TOrcaMessageID::msgLogin, "Log in", "登录"},
      {TOrcaMessageID::msgLoginWeChat, "微信扫码登录  // (国外没有微信登录)", "微信扫码登录"},
      {TOrcaMessageID::msgLoginAddressInValidateHint, "请输入Brio域名地址", "请先输入私有化部署地址"},
      {TOrcaMessageID::msgLoginWeChatScan, "请使用微信扫码登录 // (国外没有微信登录)", "请使用微信扫码登录"},
      {TOrcaMessageID::msgNoAxurePreview, "Please open Axure and click \"Preview\".", "请打开Axure，并点击\"预览\"。"},
      {TOrcaMessageID::msgPortInputPlaceHolder, "Preview", "Axure预览页端口："},
      {TOrcaMessageID::msgFeedbackFailedHint,
       "Sorry. Your feedback has not been sent. Network access errors or others. \r\nPlease e-mail to %s and contact "
       "us.\r\nThank you.",
       "抱歉，你的反馈意见未能成功发送。可能是网络或者其它问题。\r\n请发送邮件至%s和我们取得联系。\r\n谢谢！"},
      {TOrcaMessageID::msgSubmit, "Submit", "提交"},
  };
  for (const TRow &row : rows) {
    EXPECT_EQ(en[row.ID], QString::fromUtf8(row.English)) << GetMsgKey(row.ID).toStdString();
    EXPECT_EQ(zh[row.ID], QString::fromUtf8(row.Chinese)) << GetMsgKey(row.ID).toStdString();
  }
}

TEST_F(LanguageTest, ListLoaderReadsAnyChildAndSkipsKnownKeys) {
  TLocaleStub stub;
  TLanguageListLoader loader(FFolders.LanguageDir, &stub);
  // Without a language.xml the list is just the four built-in languages.
  EXPECT_EQ(Keys(loader.GetApplyLanguages()), BuiltInList);

  const QString xmlFile = FFolders.LanguageDir + QStringLiteral("/language.xml");
  TestSupport::WriteAll(xmlFile, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<whatever>\n"
                                 "  <language langKey=\" en-US \" langDisplay=\"Anglais\"/>\n"
                                 "  <lang langKey=\"fr-FR\" langDisplay=\"\tFran\xC3\xA7"
                                 "ais \"><nested langKey=\"xx\"/></lang>\n"
                                 "  <item langKey=\"fr-FR\" langDisplay=\"Again\"/>\n"
                                 "  <other langKey=\"de-DE\"/>\n"
                                 "</whatever>\n");
  // A new loader, so that nothing read by the first one plays a part.
  TLanguageListLoader fresh(FFolders.LanguageDir, &stub);
  QStringList expected = BuiltInList;
  // Element names do not matter, only direct children with a langKey. The key " en-US " is trimmed
  // and then already known, so it is dropped; the first fr-FR wins over "Again"; de-DE has no
  // display name and gets an empty one.
  expected << QStringLiteral("fr-FR|Français") << QStringLiteral("de-DE|");
  EXPECT_EQ(Keys(fresh.GetApplyLanguages()), expected);
  EXPECT_TRUE(fresh.CheckLanguageExist(QStringLiteral("de-DE")));
  // Keys are compared with case.
  EXPECT_FALSE(fresh.CheckLanguageExist(QStringLiteral("de-de")));
  // The built-in entry keeps its own name; "Anglais" from the file must not replace it.
  EXPECT_EQ(fresh.GetLanguageID(QStringLiteral("en-US")).LangDisplay, QStringLiteral("English"));
  try {
    // "xx" does occur in the file, but only on a nested element, which is not read.
    fresh.GetLanguageID(QStringLiteral("xx"));
    ADD_FAILURE() << "unknown key accepted";
  } catch (const Exception &E) {
    EXPECT_EQ(E.Message(), QStringLiteral("UnKnown Error."));
  }

  // A broken file is logged and not remembered: the next call tries again.
  TestSupport::WriteAll(xmlFile, "<languages><language langKey=\"it-IT\"></languages>");
  TLanguageListLoader broken(FFolders.LanguageDir, &stub);
  // The it-IT entry stands before the error, yet it must not appear: a file that fails to parse
  // contributes nothing.
  EXPECT_EQ(Keys(broken.GetApplyLanguages()), BuiltInList);
  EXPECT_TRUE(Log().contains(QStringLiteral(" Error: TLanguageIDLoader.GetLanguages "))) << Log().toStdString();
  TestSupport::WriteAll(xmlFile, "<languages><language langKey=\"it-IT\"/></languages>");
  // The same loader object as before the repair: four built-in languages and it-IT make five.
  EXPECT_EQ(broken.GetApplyLanguages().size(), 5u);
}

TEST_F(LanguageTest, ConfigMigratesTheOlderSetting) {
  struct TCase {
    const char *IniKey;
    const char *Expected;
  };
  // The older names map to today's keys, with blanks around them ignored. A value that is not one
  // of those names, like fr-FR, is taken over as it is.
  const TCase cases[] = {
      {"ChineseTraditional", "zh-TW"}, {"Chinese", "zh-CN"}, {" English ", "en-US"}, {"fr-FR", "fr-FR"}};
  // Without a byte-order mark the INI file is in the system's code page (on a
  // Chinese Windows not UTF-8); with one, in what the mark says. The property
  // file written from it is UTF-8 either way.
  QString display = QString::fromUtf8("\xE7\xB9\x81\xE9\xAB\x94\xE4\xB8\xAD\xE6\x96\x87");
  // The round trip shows whether the system's code page can hold the characters at all. If not,
  // the INI file could not be written faithfully and the comparison would fail for that reason
  // alone.
  if (Platform::FromAnsi(Platform::ToAnsi(display)) != display)
    display = QString::fromUtf8("Fran\xC3\xA7" "ais"); // a code page without Chinese
  for (const bool withMark : {false, true}) {
    for (const TCase &c : cases) {
      // A property file left by the previous round would win over the INI file, and nothing would
      // be migrated.
      QDir(FFolders.ConfigDir).removeRecursively();
      const QString ini = FFolders.ConfigDir + QStringLiteral("/language.ini");
      const QByteArray displayBytes = withMark ? display.toUtf8() : Platform::ToAnsi(display);
      // The langKey under [Other] is a decoy: only the one in [Default] may be read.
      TestSupport::WriteAll(ini, QByteArray(withMark ? "\xEF\xBB\xBF" : "") +
                                     "; old setting\r\n[Other]\r\nlangKey=no\r\n[Default]\r\nlangKey=" + c.IniKey +
                                     "\r\nlangDisplay=" + displayBytes + "\r\n");
      // The constructor alone does the migration; the property file is compared before any other
      // step is asked of the object.
      TLanguageConfig config(FFolders.ConfigDir);
      EXPECT_EQ(TestSupport::ReadAll(config.PropertyFileName()),
                QByteArray("langKey=") + c.Expected + "\r\nlangDisplay=" + display.toUtf8() + "\r\n")
          << c.IniKey << (withMark ? " with a byte-order mark" : "");
      // The INI file stays in place after the migration.
      EXPECT_TRUE(QFile::exists(ini));
      EXPECT_EQ(config.GetDefaultLanguageID().LangKey, QString::fromUtf8(c.Expected));
    }
  }

  // An existing property file wins over the INI file.
  TestSupport::WriteAll(FFolders.ConfigDir + QStringLiteral("/language.property"), "langKey=ja-JP\r\n");
  // The INI file of the last round is still there and says fr-FR, so ja-JP can only come from the
  // property file. Its missing langDisplay reads as empty.
  TLanguageConfig config(FFolders.ConfigDir);
  EXPECT_EQ(config.GetDefaultLanguageID().LangKey, QStringLiteral("ja-JP"));
  EXPECT_EQ(config.GetDefaultLanguageID().LangDisplay, QString());

  // A configuration folder that cannot be made: logged, not raised.
  TestSupport::WriteAll(FRoot + QStringLiteral("/blocked"), "a file, not a folder");
  TLanguageConfig blocked(FRoot + QStringLiteral("/blocked/config"));
  // Index 2 is en-US. A plain file stands where the parent folder would have to be, so the folder
  // cannot be created and the save fails.
  blocked.SaveDefaultLanguage(BuiltInLanguages()[2]);
  EXPECT_TRUE(Log().contains(QStringLiteral(" Error: TLanguageConfig.SaveDefaultLanguage"))) << Log().toStdString();

  // Asking for the language when nothing is stored gives an empty key and must not create the
  // folder.
  TLanguageConfig none(FRoot + QStringLiteral("/nothing"));
  EXPECT_TRUE(none.GetDefaultLanguageID().LangKey.isEmpty());
  EXPECT_FALSE(QDir(FRoot + QStringLiteral("/nothing")).exists());
}

// One file shows the rules together: blanks around key and value are trimmed, __IgnoreDataValue__
// means empty on purpose, and a written-out \r\n becomes a real line break. A blank value counts
// as missing and is filled from English.
TEST_F(LanguageTest, OtherLanguageFileUsesFallbacksAndRules) {
  TestSupport::WriteAll(FFolders.LanguageDir + QStringLiteral("/xx-YY.property"),
                        "OK = Jawohl \r\nLoginError=__IgnoreDataValue__\r\nSubmit= a\\r\\nb \r\nCancel=   \r\n");
  TLocaleStub stub;
  TLanguageMessageLoader loader(FFolders.LanguageDir, &stub, &stub);
  const TOrcaMessageStrs texts = loader.LoadLanguage(Lang("en-US"), Lang("xx-YY"));
  EXPECT_EQ(texts[TOrcaMessageID::msgOK], QStringLiteral("Jawohl"));
  EXPECT_EQ(texts[TOrcaMessageID::msgLoginError], QString());
  EXPECT_EQ(texts[TOrcaMessageID::msgSubmit], QStringLiteral("a\r\nb"));
  EXPECT_EQ(texts[TOrcaMessageID::msgCancel], QStringLiteral("Cancel")); // from English
  EXPECT_EQ(texts[TOrcaMessageID::msgLogin], QStringLiteral("Log in"));

  ASSERT_EQ(stub.Reports.size(), 1u);
  // False because xx-YY is not a built-in language; its gaps are reported, but the texts are still
  // returned.
  EXPECT_FALSE(stub.Reports[0].first);
  const QString report = stub.Reports[0].second;
  EXPECT_TRUE(report.startsWith(QStringLiteral("Keyword: Cancel is missing\r\nKeyword: Yes is missing\r\n")));
  EXPECT_FALSE(report.contains(QStringLiteral("LoginError")));
  EXPECT_FALSE(report.contains(QStringLiteral("Submit")));
  // One line for each missing key. Of the 60 keys, OK, LoginError and Submit were given, which
  // leaves 57; the blank Cancel is among them.
  EXPECT_EQ(report.count(QStringLiteral("\r\n")), int(OrcaMessageCount) - 3);

  // Keys with path parts get the same answer as an unknown language, although xx-YY itself exists
  // in the language folder.
  for (const char *key : {"zz-ZZ", "../xx-YY", "..\\xx-YY"}) {
    try {
      loader.LoadLanguage(Lang("en-US"), Lang(key));
      ADD_FAILURE() << key;
    } catch (const ETesselError &E) {
      EXPECT_EQ(E.Message(), QStringLiteral("Language file not found.")) << key;
    }
  }
}

TEST(LanguageManager, SystemLanguageChoosesOneOfTheFourOrEnglish) {
  const struct {
    const char *System; // the system's interface languages, most preferred first
    const char *Key;
  } cases[] = {
      {"zh-CN", "zh-CN"},       {"zh-Hans-CN", "zh-CN"}, {"zh", "zh-CN"},    {"zh_SG", "zh-CN"},
      {"zh-TW", "zh-TW"},       {"zh-Hant-HK", "zh-TW"}, {"zh-HK", "zh-TW"}, {"zh-MO", "zh-TW"},
      {"ja-JP", "ja-JP"},       {"ja", "ja-JP"},         {"en-GB", "en-US"}, {"de-DE", "en-US"},
      {"de-DE,ja-JP", "en-US"}, // only the system's own language counts
      {"C", "en-US"},           {"", "en-US"},
  };
  // Skipping empty parts turns the empty string into an empty list, the case of a system that
  // names no language. A bare "zh" counts as simplified, while Hant, HK, MO and TW lead to the
  // traditional file.
  for (const auto &c : cases)
    EXPECT_EQ(TLanguageManager::SystemLanguageKey(QString::fromUtf8(c.System).split(QLatin1Char(','), Qt::SkipEmptyParts)),
              QString::fromUtf8(c.Key))
        << c.System;
}

TEST_F(LanguageTest, ManagerKeepsTheUsersLanguageAndSwitchesEveryOpenView) {
  const QString setting = FFolders.ConfigDir + QStringLiteral("/language.property");
  TestSupport::WriteAll(setting, "langKey=zh-CN\r\nlangDisplay=x\r\n");
  TestSupport::WriteAll(FFolders.LanguageDir + QStringLiteral("/language.xml"),
                        "<languages><language langKey=\"fr-FR\" langDisplay=\"Fr\"/></languages>");
  TLanguageManager manager(FFolders);
  EXPECT_TRUE(manager.LoadDefaultLanguage());
  EXPECT_EQ(CurrentMessages[TOrcaMessageID::msgLogin], QStringLiteral("登录"));
  EXPECT_EQ(manager.CurrentLanguageID().LangKey, QStringLiteral("zh-CN"));
  // The service's deployment does not follow the interface language.
  EXPECT_EQ(manager.CurrentLocale(), TOrcaLanguageLocale::oslEnglish);
  // Loading also saves: the display name "x" is replaced by the one from the language list.
  EXPECT_EQ(TestSupport::ReadAll(setting), QByteArray("langKey=zh-CN\r\nlangDisplay=简体中文\r\n"));
  EXPECT_EQ(ModalDialogsForTesting::ShownCount(), 0);

  // Open windows, and the widgets in them, hear of a switch.
  struct TListener : QWidget {
    using QWidget::QWidget;
    int Changes = 0;
    void changeEvent(QEvent *AEvent) override {
      if (AEvent->type() == QEvent::LanguageChange)
        ++Changes;
      // The base class still has to see the event, or its own handling of changes would be lost.
      QWidget::changeEvent(AEvent);
    }
  };
  TListener window;
  auto *inside = new TListener(&window);
  window.show();
  EXPECT_TRUE(manager.ApplyLanguage(QStringLiteral("ja-JP")));
  EXPECT_EQ(CurrentMessages[TOrcaMessageID::msgCancel], QStringLiteral("キャンセル"));
  // At least one, because the test does not pin how many times a switch is announced.
  EXPECT_GE(window.Changes, 1);
  EXPECT_GE(inside->Changes, 1);
  EXPECT_EQ(TestSupport::ReadAll(setting), QByteArray("langKey=ja-JP\r\nlangDisplay=日本語\r\n"));

  // One that cannot be applied changes nothing.
  const int changes = window.Changes;
  // language.xml lists fr-FR, but there is no fr-FR.property to load; xx-YY is not even listed.
  // Both fail before messages, widgets or the setting are touched.
  EXPECT_FALSE(manager.ApplyLanguage(QStringLiteral("fr-FR"))); // listed, but no file
  EXPECT_FALSE(manager.ApplyLanguage(QStringLiteral("xx-YY")));
  EXPECT_EQ(CurrentMessages[TOrcaMessageID::msgCancel], QStringLiteral("キャンセル"));
  EXPECT_EQ(window.Changes, changes);
  EXPECT_EQ(TestSupport::ReadAll(setting), QByteArray("langKey=ja-JP\r\nlangDisplay=日本語\r\n"));
  EXPECT_TRUE(Log().contains(QStringLiteral("Error: TLanguageManager.ApplyLanguage fr-FR Language file not found.")))
      << Log().toStdString();

  // At the next start, a remembered language that cannot be applied, or
  // one no longer listed, gives way to English (the system's language in
  // the tests), without a dialog.
  for (const QByteArray &remembered : {QByteArray("fr-FR"), QByteArray("de-DE")}) {
    TestSupport::WriteAll(setting, "langKey=" + remembered + "\r\nlangDisplay=x\r\n");
    // A new manager plays the part of a new program start with the setting just written.
    TLanguageManager next(FFolders);
    EXPECT_TRUE(next.LoadDefaultLanguage());
    EXPECT_EQ(next.CurrentLanguageID().LangKey, QStringLiteral("en-US"));
    EXPECT_EQ(CurrentMessages[TOrcaMessageID::msgCancel], QStringLiteral("Cancel"));
    // The fallback is stored as well, so the following start finds a language that works.
    EXPECT_EQ(TestSupport::ReadAll(setting), QByteArray("langKey=en-US\r\nlangDisplay=English\r\n"));
  }
  EXPECT_EQ(ModalDialogsForTesting::ShownCount(), 0);

  struct TRow {
    const char *Key;
    TOrcaLanguageLocale Locale;
  };
  // Both Chinese languages share one locale, while English and Japanese have their own.
  for (const TRow &row :
       {TRow{"en-US", TOrcaLanguageLocale::oslEnglish}, TRow{"zh-CN", TOrcaLanguageLocale::oslChinese},
        TRow{"zh-TW", TOrcaLanguageLocale::oslChinese}, TRow{"ja-JP", TOrcaLanguageLocale::oslJapanese}}) {
    EXPECT_EQ(manager.GetLanguageLocale(QString::fromUtf8(row.Key)), row.Locale) << row.Key;
    EXPECT_TRUE(manager.IsDefaultLanguage(QString::fromUtf8(row.Key)));
  }
  EXPECT_FALSE(manager.IsDefaultLanguage(QStringLiteral("fr-FR")));
  // An unknown key raises instead of giving a default locale, and case counts here too.
  EXPECT_THROW(manager.GetLanguageLocale(QStringLiteral("en-us")), Exception);
}

TEST_F(LanguageTest, MissingBuiltInKeyStopsTheLoadWithTheReport) {
  QByteArray english = TLanguageMessageLoader::ReadResource(QStringLiteral("LANGUAGE_EN_US"));
  const qsizetype at = english.indexOf("Submit=");
  ASSERT_GE(at, 0);
  // Removes the whole line with its line break, the + 2 covering \r\n. For a line "Submit=Submit"
  // that is 13 + 2 = 15 bytes.
  english.remove(at, english.indexOf("\r\n", at) + 2 - at);
  TLanguageMessageLoader::OverrideResourceForTesting(QStringLiteral("LANGUAGE_EN_US"), english);

  CurrentMessages = TOrcaMessageStrs();
  // A marker: if the failed load replaced the shared messages, this text would be gone at the end.
  CurrentMessages[TOrcaMessageID::msgOK] = QStringLiteral("before");
  QString title, header, memo, button;
  QSize size;
  int blocks = 0;
  // Has to be queued before the load, because the dialog opens inside that call. The lambda copies
  // the values out, since the window may no longer exist afterwards.
  ModalDialogsForTesting::PushAnswer(QDialog::Accepted, [&](QDialog &ADialog) {
    // A cast to a reference throws if some other dialog appears, so the wrong window cannot go
    // unnoticed.
    auto &window = dynamic_cast<TFrmLanguageStringError &>(ADialog);
    title = window.windowTitle();
    header = window.Lab_Title->text();
    memo = window.Memo_Error->toPlainText();
    blocks = window.Memo_Error->document()->blockCount();
    button = window.Btn_Ok->text();
    size = window.size();
    EXPECT_TRUE(window.Memo_Error->isReadOnly());
  });

  TLanguageManager manager(FFolders);
  EXPECT_FALSE(manager.LoadDefaultLanguage());
  EXPECT_EQ(ModalDialogsForTesting::ShownCount(), 1);
  // The report separates lines with \r\n, but the text control hands its lines back with \n alone.
  EXPECT_EQ(memo, QStringLiteral("Keyword: Submit is missing\n"));
  EXPECT_EQ(blocks, 2); // the report's line and one empty line
  EXPECT_EQ(title, QStringLiteral("String resource is missing"));
  EXPECT_EQ(header, QStringLiteral("Failed to load Orcaline string resource as the following resource is missing:"));
  // The caption is not taken from CurrentMessages, whose msgOK is "before" at this time.
  EXPECT_EQ(button, QStringLiteral("确定"));
  EXPECT_EQ(size, QSize(500, 300));
  EXPECT_TRUE(Log().contains(QStringLiteral(" Error: Keyword: Submit is missing\r\n"))) << Log().toStdString();
  EXPECT_EQ(CurrentMessages[TOrcaMessageID::msgOK], QStringLiteral("before"));
  // A failed load must not store a language.
  EXPECT_FALSE(QFile::exists(FFolders.ConfigDir + QStringLiteral("/language.property")));
}

TEST_F(LanguageTest, MissingResourceShowsTheGeneralMessage) {
  // An empty optional stands for a resource that is absent altogether, unlike one with a gap. That
  // case gives a plain message box and not the window with the list of keys.
  TLanguageMessageLoader::OverrideResourceForTesting(QStringLiteral("LANGUAGE_EN_US"), std::nullopt);
  TLanguageManager manager(FFolders);
  EXPECT_FALSE(manager.LoadDefaultLanguage());
  EXPECT_EQ(ModalDialogsForTesting::ShownCount(), 1);
  EXPECT_EQ(ModalDialogsForTesting::LastMessageText(), QStringLiteral("Error loading default language."));
  EXPECT_TRUE(Log().contains(QStringLiteral("Error: Resource LANGUAGE_EN_US not found"))) << Log().toStdString();
}

TEST_F(LanguageTest, MissingStringsWindowClosesWithOk) {
  // The window is to be shown and clicked for real here, so the test answers are switched off.
  ModalDialogsForTesting::Disable();
  TFrmLanguageStringError window;
  window.SetErrorText(QStringLiteral("a\r\nb\r\n"));
  window.show();
  // A click only makes sense once the window is on screen, so the test stops here if it never
  // appears.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Each \r\n counts as a single break, which gives "a", "b" and an empty last line.
  EXPECT_EQ(window.Memo_Error->document()->blockCount(), 3);
  QTest::mouseClick(window.Btn_Ok, Qt::LeftButton);
  EXPECT_EQ(window.result(), int(QDialog::Accepted));
  EXPECT_FALSE(window.isVisible());
}

TEST_F(LanguageTest, ConfigRewritesOnlyAChangedLanguage) {
  // Every start applies the language and saves it: a file that already says
  // the same must be left alone (no write at every start), a change written.
  TLanguageConfig config(FFolders.ConfigDir);
  const QString file = config.PropertyFileName();
  // The comment line is the telltale: rewriting the file, even with the same language, would lose
  // it.
  const QByteArray handWritten("# kept as it is\r\nlangKey=zh-TW\r\nlangDisplay=\xE7\xB9\x81\xE9\xAB\x94\xE4\xB8\xAD\xE6\x96\x87\r\n");
  TestSupport::WriteAll(file, handWritten);
  config.SaveDefaultLanguage({TOrcaLangCode::zh_TW, QStringLiteral("zh-TW"), QStringLiteral("繁體中文")});
  EXPECT_EQ(TestSupport::ReadAll(file), handWritten);

  config.SaveDefaultLanguage({TOrcaLangCode::en_US, QStringLiteral("en-US"), QStringLiteral("English")});
  EXPECT_EQ(TestSupport::ReadAll(file), QByteArray("langKey=en-US\r\nlangDisplay=English\r\n"));

  QFile::remove(file);
  // The same object has just saved this language, yet it has to write again: the comparison is
  // with the file on disk and not with a remembered value.
  config.SaveDefaultLanguage({TOrcaLangCode::en_US, QStringLiteral("en-US"), QStringLiteral("English")});
  EXPECT_EQ(TestSupport::ReadAll(file), QByteArray("langKey=en-US\r\nlangDisplay=English\r\n"));
}
