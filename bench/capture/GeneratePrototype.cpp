// capture-gen DIR [--shape images|scripts] [--pages N] [--megabytes M]
//                  [--images-per-page K] [--seed S]
//
// Writes a synthetic prototype in the shape of an Axure preview into DIR:
// start.html and index.html, the document index, N pages with their
// page-data files (each with a "new Date(...)" stamp and a list of its
// images), shared style sheets and scripts, and images. The images are
// random, so they do not compress, like the PNG and JPEG files of a real
// prototype; the text files compress well. The total comes close to M
// megabytes.
//
// Two shapes:
// - images (the default): the images carry most of the bytes;
// - scripts: many small pages, each with its own style sheet and one small
//   picture, and a library of small shared scripts that every page loads,
//   so text and the number of files dominate.
//
// Both carry what real exports name outside src, href and location, which a
// browser asks for all the same: the player's plugins listed only in the
// document index, pictures of a widget's other states listed only in the
// page-data file, a web font and pictures in unquoted url() (in style sheets
// and in a script), a favicon, names returned by an inline script, and the
// viewer's variant entry pages. Every file written is named by another one;
// two names point at files that do not exist (a commented-out style sheet
// and a plugin's picture), as in real exports.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cstdio>

namespace {

// The states whose pictures a widget's page data lists beside its normal one.
constexpr const char *StatePictures[] = {"selected", "disabled", "mouseOver"};

void Write(const QString &AFileName, const QByteArray &ABytes) {
  QDir().mkpath(QFileInfo(AFileName).path());
  QFile file(AFileName);
  if (!file.open(QIODevice::WriteOnly) || file.write(ABytes) != ABytes.size()) {
    std::fprintf(stderr, "capture-gen: cannot write %s\n", qPrintable(AFileName));
    std::exit(1);
  }
}

// Text that looks like generated script: repeated, but not trivially.
QByteArray Filler(QRandomGenerator &ARandom, qsizetype ABytes, const QByteArray &APrefix) {
  QByteArray out;
  out.reserve(ABytes + 128);
  int n = 0;
  while (out.size() < ABytes) {
    out += "  " + APrefix + QByteArray::number(n++) + " = function (a, b) { return a * " + QByteArray::number(ARandom.bounded(1000)) +
           " + b.length; };\n";
  }
  return out;
}

QByteArray Picture(QRandomGenerator &ARandom, qsizetype ABytes, const QString &AExtension) {
  QByteArray out(ABytes, Qt::Uninitialized);
  auto *words = reinterpret_cast<quint32 *>(out.data());
  ARandom.fillRange(words, static_cast<qsizetype>(ABytes / 4));
  const QByteArray magic = AExtension == QStringLiteral("png") ? QByteArray("\x89PNG\r\n\x1a\n", 8) : QByteArray("\xFF\xD8\xFF\xE0", 4);
  out.replace(0, magic.size(), magic);
  return out;
}

} // namespace

int main(int argc, char *argv[]) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Writes a synthetic Axure-like prototype for the capture benchmark."));
  parser.addHelpOption();
  parser.addPositionalArgument(QStringLiteral("dir"), QStringLiteral("Folder to write (created; files in it are overwritten)."));
  const QCommandLineOption pagesOption(QStringLiteral("pages"), QStringLiteral("Number of pages."), QStringLiteral("N"), QStringLiteral("200"));
  const QCommandLineOption megabytesOption(QStringLiteral("megabytes"), QStringLiteral("Total size in MB."), QStringLiteral("M"),
                                           QStringLiteral("150"));
  const QCommandLineOption imagesOption(QStringLiteral("images-per-page"), QStringLiteral("Images of each page."), QStringLiteral("K"),
                                        QStringLiteral("6"));
  const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Random seed."), QStringLiteral("S"), QStringLiteral("1"));
  const QCommandLineOption shapeOption(QStringLiteral("shape"), QStringLiteral("images or scripts."), QStringLiteral("SHAPE"),
                                       QStringLiteral("images"));
  parser.addOptions({pagesOption, megabytesOption, imagesOption, seedOption, shapeOption});
  parser.process(app);
  if (parser.positionalArguments().size() != 1)
    parser.showHelp(2);

  const QString dir = parser.positionalArguments().first();
  const int pages = std::max(1, parser.value(pagesOption).toInt());
  const double megabytes = std::max(0.1, parser.value(megabytesOption).toDouble());
  const bool scripts = parser.value(shapeOption) == QStringLiteral("scripts");
  if (!scripts && parser.value(shapeOption) != QStringLiteral("images"))
    parser.showHelp(2);
  const int imagesPerPage = scripts ? 1 : std::max(1, parser.value(imagesOption).toInt());
  // The scripts shape: a library of small scripts that every page loads.
  constexpr int LibraryScripts = 40;
  QRandomGenerator random(parser.value(seedOption).toUInt());
  qint64 total = 0;
  const auto put = [&](const QString &ARel, const QByteArray &ABytes) {
    Write(dir + QLatin1Char('/') + ARel, ABytes);
    total += ABytes.size();
  };
  const auto pageName = [](int AIndex) { return QStringLiteral("Page %1").arg(AIndex); };
  const auto pageFolder = [](int AIndex) { return QStringLiteral("page_%1").arg(AIndex); };

  // Shared parts.
  put(QStringLiteral("start.html"), "<!DOCTYPE html>\n<html>\n<head>\n  <title>Synthetic</title>\n"
                                    "  <link href=\"resources/css/default.css\" type=\"text/css\" rel=\"stylesheet\"/>\n"
                                    "  <link rel=\"shortcut icon\" href=\"resources/images/favicon_play.ico\"/>\n"
                                    "  <!--<link type=\"text/css\" rel=\"Stylesheet\" href=\"plugins/handoff/styles/handoff.css\"/>-->\n"
                                    "  <script src=\"resources/scripts/jq.js\"></script>\n"
                                    "  <script src=\"resources/scripts/init.js\"></script>\n"
                                    "  <script src=\"data/document.js\"></script>\n"
                                    "  <script type=\"text/javascript\">\n"
                                    "    $axure.utils.getTransparentGifPath = function() { return 'resources/images/transparent.gif'; };\n"
                                    "    $axure.utils.getOtherPath = function() { return 'resources/Other.html'; };\n"
                                    "  </script>\n</head>\n"
                                    "<body class=\"player\"><iframe id=\"mainFrame\" src=\"Page 1.html\"></iframe></body>\n</html>\n");
  put(QStringLiteral("index.html"), "<!DOCTYPE html>\n<html>\n<head>\n  <script type=\"text/javascript\">\n"
                                    "    window.location.replace(\"start.html\" + window.location.hash);\n  </script>\n"
                                    "  <script src=\"https://analytics.example.com/track.js\"></script>\n</head>\n<body></body>\n</html>\n");
  // The viewer's variant entry pages: nothing names them in full.
  for (const char *variant : {"start_c_1.html#c=1", "start_with_pages.html#g=1"}) {
    const QByteArray parts(variant);
    put(QString::fromLatin1(parts.left(parts.indexOf('#'))),
        "<html>\n<head><title></title></head>\n<body>\n<script language=\"javascript\">\n"
        "  self.location.href = \"start.html" + parts.mid(parts.indexOf('#')) + "\";\n</script>\n</body>\n</html>\n");
  }
  put(QStringLiteral("resources/Other.html"), "<html><body><p>Other</p></body></html>\n");
  put(QStringLiteral("resources/images/transparent.gif"), Picture(random, 64, QStringLiteral("gif")));
  put(QStringLiteral("resources/images/favicon_play.ico"), Picture(random, 1150, QStringLiteral("ico")));
  put(QStringLiteral("resources/css/default.css"),
      "body { margin: 0; background: url('../../images/common/bg.png'); }\n#sitemap { background-image: url(\"../../images/common/logo.png\"); }\n");
  put(QStringLiteral("resources/css/player.css"), "#mainFrame { border: 0; background: url('../../images/common/frame.png'); }\n"
                                                  ".newWindow { background: url(images/newwindow.gif) no-repeat; }\n");
  put(QStringLiteral("resources/css/images/newwindow.gif"), Picture(random, 200, QStringLiteral("gif")));
  put(QStringLiteral("resources/css/images/touch.cur"), Picture(random, 4286, QStringLiteral("cur")));
  put(QStringLiteral("resources/css/fonts/sans.woff2"), Picture(random, 30000, QStringLiteral("woff2")));
  put(QStringLiteral("resources/css/page.css"), "@font-face { font-family: 'Sans'; src: url(fonts/sans.woff2) format('woff2'); }\n"
                                                "#base { padding: 20px; background-image: url('../../images/common/bg.png'); }\n" +
                                                    Filler(random, 20000, "/* rule ").replace("function", "css"));
  // The player's plugins: named only in the document index.
  put(QStringLiteral("plugins/sitemap/sitemap.js"), "(function () {\n  var icon = 'plugins/sitemap/styles/images/sitemap_on.svg';\n" +
                                                        Filler(random, 20000, "sm") + "})();\n");
  put(QStringLiteral("plugins/sitemap/styles/sitemap.css"),
      ".folder { background: url(images/folder_closed.png) no-repeat; }\n"
      ".folder.open { background: url(images/folder_open.png) no-repeat; }\n");
  put(QStringLiteral("plugins/sitemap/styles/images/folder_closed.png"), Picture(random, 300, QStringLiteral("png")));
  put(QStringLiteral("plugins/sitemap/styles/images/sitemap_on.svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n");
  put(QStringLiteral("plugins/page_notes/page_notes.js"), "(function () {\n" + Filler(random, 12000, "pn") + "})();\n");
  put(QStringLiteral("resources/scripts/jq.js"), "(function () {\n" + Filler(random, 280000, "jq") + "})();\n");
  put(QStringLiteral("resources/scripts/axure.js"), "(function () {\n" + Filler(random, 600000, "ax") +
                                                        "  $('html').css('cursor', 'url(resources/css/images/touch.cur), auto');\n})();\n");
  put(QStringLiteral("resources/scripts/player.js"), "(function () {\n" + Filler(random, 150000, "pl") + "})();\n");
  put(QStringLiteral("resources/scripts/init.js"), "(function () {\n  var s = document.createElement(\"script\");\n"
                                                   "  s.src = \"resources/scripts/player.js\";\n  var l = document.createElement(\"link\");\n"
                                                   "  l.href = \"resources/css/player.css\";\n})();\n");
  if (scripts) {
    for (int k = 1; k <= LibraryScripts; ++k)
      put(QStringLiteral("resources/scripts/axure/lib_%1.js").arg(k),
          "(function () {\n" + Filler(random, 8000 + random.bounded(40000), "lib" + QByteArray::number(k) + "_") + "})();\n");
  }
  for (const char *name : {"bg.png", "logo.png", "frame.png"})
    put(QStringLiteral("images/common/") + QLatin1String(name), Picture(random, 40000, QStringLiteral("png")));

  QByteArray index = "$axure.loadDocument({\n  \"configuration\": {\"projectName\": \"Synthetic\"},\n"
                     "  \"additionalJs\": [\"plugins/sitemap/sitemap.js\", \"plugins/page_notes/page_notes.js\"],\n"
                     "  \"additionalCss\": [\"plugins/sitemap/styles/sitemap.css\"],\n  \"sitemap\": {\"rootNodes\": [\n";
  for (int i = 1; i <= pages; ++i)
    index += "    {\"pageName\": \"" + pageName(i).toUtf8() + "\", \"type\": \"Wireframe\", \"url\": \"" + pageName(i).toUtf8() + ".html\"}" +
             (i < pages ? ",\n" : "\n");
  index += "  ]}\n});\n";
  put(QStringLiteral("data/document.js"), index);

  // Pages with their data files; images get what is left of the budget.
  for (int i = 1; i <= pages; ++i) {
    const QByteArray name = pageName(i).toUtf8();
    const QByteArray folder = pageFolder(i).toUtf8();
    QByteArray html = "<!DOCTYPE html>\n<html>\n<head>\n  <title>" + name + "</title>\n"
                      "  <link href=\"resources/css/page.css\" type=\"text/css\" rel=\"stylesheet\"/>\n"
                      "  <script src=\"resources/scripts/jq.js\"></script>\n  <script src=\"resources/scripts/axure.js\"></script>\n"
                      "  <script src=\"files/" + name + "/data.js\"></script>\n";
    if (scripts) {
      html += "  <link href=\"files/" + name + "/styles.css\" type=\"text/css\" rel=\"stylesheet\"/>\n";
      for (int k = 1; k <= LibraryScripts; ++k)
        html += "  <script src=\"resources/scripts/axure/lib_" + QByteArray::number(k) + ".js\"></script>\n";
    }
    html += "</head>\n<body>\n  <div id=\"base\">\n";
    QByteArray data = "$axure.loadCurrentPage({\n  \"url\": \"" + name + ".html\",\n  \"generationDate\": new Date(" +
                      QByteArray::number(1714471260000LL + i) + "),\n  \"page\": {\"name\": \"" + name + "\", \"diagram\": {\"objects\": [\n";
    for (int k = 1; k <= imagesPerPage; ++k) {
      const QByteArray ext = k % 2 ? "png" : "jpg";
      const QByteArray image = "images/" + folder + "/img_" + QByteArray::number(k) + "." + ext;
      html += "    <img src=\"" + image + "\" alt=\"u" + QByteArray::number(k) + "\"/>\n";
      data += "    {\"id\": \"u" + QByteArray::number(k) + "\", \"type\": \"imageBox\", \"images\": {\"normal~\": \"" + image + "\"";
      // The first picture's other states: only the page data names them.
      if (k == 1)
        for (const char *state : StatePictures)
          data += ", \"" + QByteArray(state) + "~\": \"images/" + folder + "/img_1_" + state + ".png\"";
      data += "}},\n";
    }
    html += "    <a href=\"" + pageName(i % pages + 1).toUtf8() + ".html\">next</a>\n";
    // Page sizes vary in the scripts shape, as real pages do.
    const qsizetype textBytes = scripts ? 4000 + random.bounded(12000) : 12000;
    const qsizetype dataBytes = scripts ? 8000 + random.bounded(40000) : 20000;
    html += "    <div class=\"text\">" + Filler(random, textBytes, "<span>w").replace("function", "span") + "</div>\n  </div>\n</body>\n</html>\n";
    data += Filler(random, dataBytes, "    \"v").replace("function", "value") + "  ]}}\n});\n";
    put(pageName(i) + QStringLiteral(".html"), html);
    put(QStringLiteral("files/") + pageName(i) + QStringLiteral("/data.js"), data);
    if (scripts)
      put(QStringLiteral("files/") + pageName(i) + QStringLiteral("/styles.css"),
          "#base { position: relative; }\n" + Filler(random, 2000 + random.bounded(8000), "#u").replace("function (a, b)", "{ left: 0 }"));
  }
  const qint64 budget = static_cast<qint64>(megabytes * 1024 * 1024) - total;
  const qint64 perImage = std::max<qint64>(1024, budget / (static_cast<qint64>(pages) * imagesPerPage));
  for (int i = 1; i <= pages; ++i) {
    for (int k = 1; k <= imagesPerPage; ++k) {
      const QString ext = k % 2 ? QStringLiteral("png") : QStringLiteral("jpg");
      // Sizes vary around the mean, from half to one and a half of it.
      const qint64 size = perImage / 2 + static_cast<qint64>(random.bounded(static_cast<quint32>(perImage)));
      put(QStringLiteral("images/") + pageFolder(i) + QStringLiteral("/img_%1.").arg(k) + ext, Picture(random, size, ext));
    }
    for (const char *state : StatePictures)
      put(QStringLiteral("images/") + pageFolder(i) + QStringLiteral("/img_1_") + QLatin1String(state) + QStringLiteral(".png"),
          Picture(random, 2000, QStringLiteral("png")));
  }
  std::printf("capture-gen: %s shape, %d pages, %.1f MB in %s\n", scripts ? "scripts" : "images", pages, static_cast<double>(total) / (1024.0 * 1024.0), qPrintable(dir));
  return 0;
}
