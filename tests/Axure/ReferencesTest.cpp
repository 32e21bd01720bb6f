// The completeness pass's reference finder and address rules, on the shapes
// real exports write.
#include "UAxureReferences.h"

#include <gtest/gtest.h>

TEST(References, FindsFileNamesTheWayABrowserWouldAskForThem) {
  const struct {
    const char *Text;
    QStringList Expected;
  } cases[] = {
      // Whole quoted texts, blanks and other scripts' letters included.
      {R"(W,[X,Y],X="plugins/sitemap/sitemap.js",du="images/登录/u9_selected.svg",p='Page 1.html')",
       {QStringLiteral("plugins/sitemap/sitemap.js"), QStringLiteral("images/登录/u9_selected.svg"),
        QStringLiteral("Page 1.html")}},
      // Unquoted url() in a style sheet and inside a script's string.
      {"a{background:url(images/newwindow.gif) no-repeat}b{src:url(../fonts/x.woff2) format('woff2')}",
       {QStringLiteral("images/newwindow.gif"), QStringLiteral("../fonts/x.woff2")}},
      {"q.css('cursor', 'url(resources/css/images/touch.cur), auto');", {QStringLiteral("resources/css/images/touch.cur")}},
      // Query strings and fragments are cut off; an unquoted attribute counts.
      {R"(<a href="start.html#c=1"></a><link href=x.css?v=2>)", {QStringLiteral("start.html"), QStringLiteral("x.css")}},
      // Each once, in order of appearance.
      {R"("a/b.png" "a/b.png" "c/d.png")", {QStringLiteral("a/b.png"), QStringLiteral("c/d.png")}},
      // Quotes escaped inside a script's string.
      {R"(s = "<img src=\"images/a b.png\">";)", {QStringLiteral("images/a b.png")}},
      // Not references: member chains and calls of scripts, names in
      // running text (a comment), extensions alone, other hosts'
      // protocol-relative addresses, longer extensions.
      {"x.fn.css = 1; q.css('a'); div.html(); jQuery.js ok", {}},
      {"/* Includes: widgets/accordion.js, effects/effect-blind.js */", {}},
      {R"("images/" + name + ".png" "//cdn.example.com/a.js" "a.png.bak" "b.jsx")", {}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TAxureReferences::Find(QString::fromUtf8(c.Text)), c.Expected) << c.Text;
}

TEST(References, ResolvesRelativeAddressesInsideThePreviewOnly) {
  const QString root = QStringLiteral("http://127.0.0.1:5");
  const QString css = root + QStringLiteral("/plugins/sitemap/styles");
  const struct {
    QString Base;
    const char *Reference;
    const char *Expected;
  } cases[] = {
      {css, "images/folder_open.png", "http://127.0.0.1:5/plugins/sitemap/styles/images/folder_open.png"},
      {css, "../../../resources/a.css", "http://127.0.0.1:5/resources/a.css"},
      {css, "./x/./y.svg", "http://127.0.0.1:5/plugins/sitemap/styles/x/y.svg"},
      {root, "Page%201.html", "http://127.0.0.1:5/Page 1.html"},
      {root, "images\\a.png", "http://127.0.0.1:5/images/a.png"},
      {root, "../outside.png", ""},
      {root, "/etc/passwd.txt", ""},
      {root, "http://example.com/a.png", ""},
      {root, "data:image/png.png", ""},
      {root, "a%3Fb.png", ""},
      {QStringLiteral("http://other:1/x"), "a.png", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TAxureReferences::Resolve(root, c.Base, QString::fromUtf8(c.Reference)), QString::fromUtf8(c.Expected))
        << c.Reference;
}
