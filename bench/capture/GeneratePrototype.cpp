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
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cstdio>

namespace {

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
                                    "  <script src=\"resources/scripts/jq.js\"></script>\n"
                                    "  <script src=\"resources/scripts/init.js\"></script>\n"
                                    "  <script src=\"data/document.js\"></script>\n</head>\n"
                                    "<body class=\"player\"><iframe id=\"mainFrame\" src=\"Page 1.html\"></iframe></body>\n</html>\n");
  put(QStringLiteral("index.html"), "<!DOCTYPE html>\n<html>\n<head>\n  <script type=\"text/javascript\">\n"
                                    "    window.location.replace(\"start.html\" + window.location.hash);\n  </script>\n"
                                    "  <script src=\"https://analytics.example.com/track.js\"></script>\n</head>\n<body></body>\n</html>\n");
  put(QStringLiteral("resources/css/default.css"),
      "body { margin: 0; background: url('../images/common/bg.png'); }\n#sitemap { background-image: url(\"../images/common/logo.png\"); }\n");
  put(QStringLiteral("resources/css/player.css"), "#mainFrame { border: 0; background: url('../images/common/frame.png'); }\n");
  put(QStringLiteral("resources/css/page.css"), "#base { padding: 20px; background-image: url('../../images/common/bg.png'); }\n" +
                                                    Filler(random, 20000, "/* rule ").replace("function", "css"));
  put(QStringLiteral("resources/scripts/jq.js"), "(function () {\n" + Filler(random, 280000, "jq") + "})();\n");
  put(QStringLiteral("resources/scripts/axure.js"), "(function () {\n" + Filler(random, 600000, "ax") + "})();\n");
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

  QByteArray index = "$axure.loadDocument({\n  \"configuration\": {\"projectName\": \"Synthetic\"},\n  \"sitemap\": {\"rootNodes\": [\n";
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
      data += "    {\"id\": \"u" + QByteArray::number(k) + "\", \"type\": \"imageBox\", \"images\": {\"normal~\": \"" + image + "\"}},\n";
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
  }
  std::printf("capture-gen: %s shape, %d pages, %.1f MB in %s\n", scripts ? "scripts" : "images", pages, static_cast<double>(total) / (1024.0 * 1024.0), qPrintable(dir));
  return 0;
}
