// The page resource resolver: its worked example, its scanner rules as a
// table, and a walk over the sample prototype.
#include "UAxureResolver.h"

#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

namespace {
// Checks which addresses the resolver finds in the text of pages, style sheets and scripts, and
// how it makes them absolute. A resolver is given the root address first; Resolve then takes a
// document's address and text and puts one task per address found into a list. The document's
// address chooses the scanner and the folder that relative names start from, though for page data
// the text has a say too. The last test feeds the results back in until the whole sample has been
// walked.
const QString Root = QStringLiteral("http://127.0.0.1:32767");

// Builds a new resolver and list on each call, so no state passes from one case to the next. The
// URLs keep the list's order, which lets callers check order and duplicates as well as content.
QStringList Resolve(const QString &ARoot, const QString &AURL, const QString &AContent) {
  TAxureResolver resolver;
  resolver.SetRootAddress(ARoot);
  TTaskList list;
  resolver.Resolve(AURL, AContent, &list);
  QStringList urls;
  for (const TTaskPtr &task : list)
    urls << task->URL();
  return urls;
}
} // namespace

TEST(Resolver, WorkedExample) {
  const QString page = Root + QStringLiteral("/files/home/index.html");
  TAxureResolver resolver;
  resolver.SetRootAddress(Root);
  TTaskList list;
  // The line break after the closing tag is harmless padding, since the scanner does not look at a
  // text's last two characters.
  resolver.Resolve(
      page,
      QStringLiteral(
          "<html><head>\r\n<link href=\"../../resources/css/a.css\" type=\"text/css\" rel=\"stylesheet\"/>\r\n"
          "</head><body><img src=\"images/home/p0.jpg\"/></body></html>\r\n"),
      &list);
  // This has to be fatal, because the next lines index the list.
  ASSERT_EQ(list.size(), 2u);
  // The page lies in /files/home, so the two "../" lead up to the root, and resources/css/a.css is
  // added there.
  EXPECT_EQ(list[0]->URL(), Root + QStringLiteral("/resources/css/a.css"));
  // Without "../" the name is added to the page's own folder, which is why "home" appears twice in
  // the result.
  EXPECT_EQ(list[1]->URL(), Root + QStringLiteral("/files/home/images/home/p0.jpg"));
  // Found tasks are still free to be taken, while the page they came from, reached through
  // ParentSource, already counts as resolved.
  for (const TTaskPtr &task : list) {
    EXPECT_TRUE(task->IsFreeStatus());
    ASSERT_NE(task->ParentSource(), nullptr);
    EXPECT_EQ(task->ParentSource()->URL(), page);
    EXPECT_EQ(task->ParentSource()->Status(), TStatus::tsResolved);
  }
  // No list: nothing to do, nothing to crash on.
  resolver.Resolve(page, QStringLiteral("<img src=\"a.png\"/>"), nullptr);
}

// One row of the scanner table. URL matters as much as Content, because it selects the scanner,
// and an empty Expected means that nothing may be found.
struct TScannerCase {
  const char *Name;
  QString Root;
  QString URL;
  QString Content;
  QStringList Expected;
};

// In pages and style sheets a keyword such as src or url waits for the next quoted text and is
// used up by it. In src="" alt="a.png" the empty text uses up src, so a.png is not taken. An
// unquoted url(../images/bg.png) leaves its keyword waiting, so a later 'x.png' is taken instead.
TEST(Resolver, ScannerRules) {
  const QString h = QStringLiteral("http://h");
  // The folder is /resources/css, so "../images/bg.png" goes up one level and becomes
  // /resources/images/bg.png.
  const QString css = h + QStringLiteral("/resources/css/a.css");
  // This page lies directly under the root, so its relative names land there too: A.png becomes
  // Root/A.png.
  const QString page = Root + QStringLiteral("/Home.html");
  // In the three-dot case the page's folder is /a/b/c. Two levels up is /a, and taking "../" out
  // of ".../x.png" leaves ".x.png", hence /a/.x.png. The document index accepts B.HTML, whereas a
  // page rejects B.PNG, so case counts for one scanner and not for the other.
  const TScannerCase cases[] = {
      {"document index: quoted page names from the root, in order",
       Root,
       Root + QStringLiteral("/data/document.js"),
       QStringLiteral("$axure.loadDocument({\"a\":\"Page 1.html\",\"b\":\"Home.html\"});"),
       {Root + QStringLiteral("/Page 1.html"), Root + QStringLiteral("/Home.html")}},
      {"document index: external pages skipped",
       Root,
       Root + QStringLiteral("/data/document.js"),
       QStringLiteral("x(\"https://e.example/a.html\",\"B.HTML\");"),
       {Root + QStringLiteral("/B.HTML")}},
      {"style sheet: quoted url relative to its folder",
       h,
       css,
       QStringLiteral("body{background:url(\"../images/bg.png\")}\n"),
       {h + QStringLiteral("/resources/images/bg.png")}},
      {"style sheet: unquoted url alone yields nothing",
       h,
       css,
       QStringLiteral("body{background:url(../images/bg.png)}\n"),
       {}},
      {"style sheet: unquoted url's keyword takes the next quoted text",
       h,
       css,
       QStringLiteral("a{background:url(../images/bg.png)} b{background:url('x.png')}\n"),
       {h + QStringLiteral("/resources/css/x.png")}},
      {"page: absolute addresses ignored",
       Root,
       page,
       QStringLiteral("<img src=\"https://cdn.example/a.png\"/><img src=\"http://cdn.example/b.png\"/>\n"),
       {}},
      {"page: keywords ignore case, extensions do not",
       Root,
       page,
       QStringLiteral("<IMG SRC=\"A.png\"/><IMG SRC=\"B.PNG\"/>\n"),
       {Root + QStringLiteral("/A.png")}},
      {"page: keywords fold case the Unicode way (long s)",
       Root,
       page,
       QString::fromUtf8("<img \xC5\xBFRC=\"a.png\"/>\n"),
       {Root + QStringLiteral("/a.png")}},
      {"page: location keyword",
       Root,
       Root + QStringLiteral("/index.html"),
       QStringLiteral("window.location.replace(\"start.html\" + window.location.hash);\n"),
       {Root + QStringLiteral("/start.html")}},
      {"page: extension is a substring test",
       Root,
       page,
       QStringLiteral("<a href=\"page\">x</a><a href=\"x.json\">y</a><img src=\"p.jpeg\"/><img src=\"q.gif\"/>\n"),
       {Root + QStringLiteral("/x.json"), Root + QStringLiteral("/q.gif")}},
      {"page: empty quoted text drops the keyword", Root, page, QStringLiteral("<img src=\"\" alt=\"a.png\"/>\n"), {}},
      {"page: apostrophe and double quote both delimit",
       Root,
       page,
       QStringLiteral("<img src='a.png'/>\n"),
       {Root + QStringLiteral("/a.png")}},
      {"page data without .jpg: scanned like a page",
       Root,
       Root + QStringLiteral("/files/p/data.js"),
       QStringLiteral("{\"a\": \"images/p/x.png\", src = \"images/p/y.png\" }\n"),
       {Root + QStringLiteral("/files/p/images/p/y.png")}},
      {"page data with images and .jpg: image list from the root",
       Root,
       Root + QStringLiteral("/files/p/data.js"),
       QStringLiteral(
           "{\"a\": \"images/p/x.png\", \"b\": \"images/p/y.jpg\", \"c\": \"other.js\", \"d\": \"images/p/readme\"}\n"),
       {Root + QStringLiteral("/images/p/x.png"), Root + QStringLiteral("/images/p/y.jpg")}},
      {"init.js: addresses from the root",
       Root,
       Root + QStringLiteral("/resources/scripts/init.js"),
       QStringLiteral("s.src = \"resources/scripts/player.js\";\n"),
       {Root + QStringLiteral("/resources/scripts/player.js")}},
      {"other scripts: no scanner",
       Root,
       Root + QStringLiteral("/resources/scripts/other.js"),
       QStringLiteral("s.src = \"resources/scripts/player.js\";\n"),
       {}},
      {"query string: the name is no page",
       Root,
       Root + QStringLiteral("/page.html?x=1"),
       QStringLiteral("<img src=\"a.png\"/>\n"),
       {}},
      {"three dots count as two levels",
       Root,
       Root + QStringLiteral("/a/b/c/page.html"),
       QStringLiteral("<img src=\".../x.png\"/>\n"),
       {Root + QStringLiteral("/a/.x.png")}},
      {"the last two characters are never looked at", Root, page, QStringLiteral("<img src=\"a.png\""), {}},
  };
  // Whole lists are compared, so a wrong order or an extra address fails too, and the row's name
  // tells which rule broke.
  for (const TScannerCase &c : cases)
    EXPECT_EQ(Resolve(c.Root, c.URL, c.Content), c.Expected) << c.Name;
}

TEST(Resolver, ParentPathAndLocalNames) {
  const QString url = QStringLiteral("http://h/a/b/c.html");
  const QStringList expected = {QStringLiteral("http://h/a/b"), QStringLiteral("http://h/a"),
                                QStringLiteral("http://h"),     QStringLiteral("http:/"),
                                QStringLiteral("http:"),        QString()};
  for (int level = 0; level < expected.size(); ++level)
    EXPECT_EQ(TAxureResolver::ParentPath(url, level), expected[level]) << level;

  TAxureResolver resolver;
  EXPECT_EQ(resolver.AppPath(), QStringLiteral("AxureRP8.exe"));
  // This one call sets both the root address and the cache folder that GetLocalFilename builds on.
  EXPECT_EQ(resolver.ResolveInit(Root, QStringLiteral("C:\\cache")), 0);
  EXPECT_EQ(resolver.RootAddress(), Root);
  EXPECT_EQ(resolver.GetLocalFilename(QStringLiteral("HTTP://127.0.0.1:32767/files/a/data.js")),
            QStringLiteral("C:\\cache\\files\\a\\data.js"));
  EXPECT_TRUE(resolver.FindProccess());
}

// Walks the sample prototype the way the capture does: every address found
// must name a file of the sample, every page and image must be reached, and
// the external address never turns up.
TEST(Resolver, SamplePrototypeIsSelfContained) {
  const QString dir = QStringLiteral(BRIO_SAMPLE_DIR);
  TAxureResolver resolver;
  resolver.SetRootAddress(Root);
  // The walk has three starting points; document.js is the index that names the prototype's pages.
  QStringList pending = {Root + QStringLiteral("/start.html"), Root + QStringLiteral("/index.html"),
                         Root + QStringLiteral("/data/document.js")};
  QSet<QString> done;
  while (!pending.isEmpty()) {
    const QString url = pending.takeFirst();
    // Addresses are queued without a check, so one may wait several times. Skipping those already
    // done is also what ends the walk when pages link to each other.
    if (done.contains(url))
      continue;
    done.insert(url);
    // Cutting off the root's length turns Root/Page 1.html into a path below the sample folder,
    // which works only for addresses that begin with Root.
    const QString file = dir + url.mid(Root.size());
    ASSERT_TRUE(QFileInfo(file).isFile()) << url.toStdString();
    // Images count as reached but are not scanned, since they are the ends of the walk.
    if (QStringList{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("gif"), QStringLiteral("svg")}
            .contains(QFileInfo(file).suffix()))
      continue;
    TTaskList found;
    resolver.Resolve(url, QString::fromUtf8(TestSupport::ReadAll(file)), &found);
    for (const TTaskPtr &task : found)
      pending << task->URL();
  }
  // This list is a minimum: other files may be reached as well, but each of these must be.
  for (const char *name : {"/Home.html", "/Page 1.html", "/Details.html", "/Contact.html", "/files/Page 1/data.js",
                           "/resources/scripts/init.js", "/resources/scripts/player.js", "/resources/css/player.css",
                           "/images/common/bg.png", "/images/home/icon.svg", "/images/home/banner.jpg",
                           "/images/details/spinner.gif", "/images/contact/map.svg"})
    EXPECT_TRUE(done.contains(Root + QLatin1String(name))) << name;
  for (const QString &url : done)
    EXPECT_FALSE(url.contains(QStringLiteral("example.com"))) << url.toStdString();
}
