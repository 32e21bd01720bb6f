// brio-icon-render SVG --png SIZE=FILE... [--ico FILE]
// Renders the application icon's SVG into square PNGs of the given sizes
// and, with --ico, into a Windows icon file holding 16 to 256 pixels.
// Runs at build time; needs no display.
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QStringList>
#include <QSvgRenderer>

#include <cstdio>
#include <vector>

namespace {
// Returns the exit code, so main can print the reason and leave in one statement.
int Fail(const QString &AText) {
  std::fprintf(stderr, "brio-icon-render: %s\n", qPrintable(AText));
  return 1;
}

// Draws the vector picture afresh at each size instead of scaling a bitmap, so small icons are not
// blurred copies of a large one.
QImage Render(QSvgRenderer &ARenderer, int ASize) {
  QImage image(ASize, ASize, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels; without this fill, whatever the picture leaves uncovered
  // would show garbage.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  ARenderer.render(&painter, QRectF(0, 0, ASize, ASize));
  // The painter must let go of the image before it is returned and used elsewhere.
  painter.end();
  return image;
}

QByteArray Png(const QImage &AImage) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  AImage.save(&buffer, "PNG");
  return bytes;
}

// QSaveFile writes to a temporary file and puts it in place at commit. If opening or writing
// fails, commit is skipped and a file already at APath keeps its old content.
bool WriteFile(const QString &APath, const QByteArray &ABytes) {
  QSaveFile file(APath);
  return file.open(QIODevice::WriteOnly) && file.write(ABytes) == ABytes.size() && file.commit();
}

// Appends the lowest ABytes bytes of AValue, least significant first, as icon files need on any
// machine: 118 in 4 bytes becomes 76 00 00 00 in hex. ABytes must not exceed 4, the width of
// AValue.
void PutLE(QByteArray &AOut, quint32 AValue, int ABytes) {
  for (int i = 0; i < ABytes; ++i)
    AOut.append(static_cast<char>((AValue >> (8 * i)) & 0xFF));
}

// An icon file whose images are PNG streams (read by Windows Vista and later).
QByteArray Ico(const std::vector<QByteArray> &APngs, const std::vector<int> &ASizes) {
  QByteArray out;
  PutLE(out, 0, 2);                                    // reserved
  PutLE(out, 1, 2);                                    // type: icon
  PutLE(out, static_cast<quint32>(APngs.size()), 2);   // image count
  // Image data begins after the 6-byte header and one 16-byte entry per image. With seven images
  // the first starts at 6 + 16 * 7 = 118, and if it is 500 bytes long the second starts at 618.
  quint32 offset = 6 + 16 * static_cast<quint32>(APngs.size());
  // APngs and ASizes run in parallel, so both need the same length and order. The fields written
  // for one entry must add up to 16 bytes, or the offsets computed above no longer point at the
  // images.
  for (size_t i = 0; i < APngs.size(); ++i) {
    const int size = ASizes[i] >= 256 ? 0 : ASizes[i]; // 0 stands for 256
    PutLE(out, static_cast<quint32>(size), 1);
    PutLE(out, static_cast<quint32>(size), 1);
    PutLE(out, 0, 1);  // palette size
    PutLE(out, 0, 1);  // reserved
    PutLE(out, 1, 2);  // colour planes
    PutLE(out, 32, 2); // bits per pixel
    PutLE(out, static_cast<quint32>(APngs[i].size()), 4);
    PutLE(out, offset, 4);
    offset += static_cast<quint32>(APngs[i].size());
  }
  // Must follow the order of the entries, since their offsets were summed in that order.
  for (const QByteArray &png : APngs)
    out += png;
  return out;
}
} // namespace

int main(int argc, char *argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  QString svg;
  QString ico;
  std::vector<std::pair<int, QString>> pngs;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString &arg = args[i];
    // An option standing last without a value fails this test and, as it starts with a dash, ends
    // in the usage message.
    if ((arg == QStringLiteral("--png") || arg == QStringLiteral("--ico")) && i + 1 < args.size()) {
      const QString value = args[++i];
      if (arg == QStringLiteral("--ico")) {
        ico = value;
        continue;
      }
      // Splits at the first "=", so the file name may contain more of them: "32=a=b.png" gives
      // size 32 and file "a=b.png". Without "=", or with nothing before it, ok stays false and the
      // argument is refused.
      const qsizetype eq = value.indexOf(QLatin1Char('='));
      bool ok = false;
      const int size = eq > 0 ? value.left(eq).toInt(&ok) : 0;
      if (!ok || size < 1 || size > 1024)
        return Fail(QStringLiteral("--png wants SIZE=FILE with SIZE from 1 to 1024, not ") + value);
      pngs.emplace_back(size, value.mid(eq + 1));
    } else if (!arg.startsWith(QLatin1Char('-')) && svg.isEmpty()) {
      svg = arg;
    } else {
      return Fail(QStringLiteral("usage: brio-icon-render SVG --png SIZE=FILE... [--ico FILE]"));
    }
  }
  if (svg.isEmpty() || (pngs.empty() && ico.isEmpty()))
    return Fail(QStringLiteral("usage: brio-icon-render SVG --png SIZE=FILE... [--ico FILE]"));

  QSvgRenderer renderer(svg);
  if (!renderer.isValid())
    return Fail(QStringLiteral("cannot read the picture ") + svg);
  // Files are written one after another, so those finished before a failure stay on disk.
  for (const auto &[size, path] : pngs) {
    if (!WriteFile(path, Png(Render(renderer, size))))
      return Fail(QStringLiteral("cannot write ") + path);
  }
  if (!ico.isEmpty()) {
    // The icon's sizes are fixed and independent of the --png list.
    const std::vector<int> sizes{16, 24, 32, 48, 64, 128, 256};
    std::vector<QByteArray> images;
    for (int size : sizes)
      images.push_back(Png(Render(renderer, size)));
    if (!WriteFile(ico, Ico(images, sizes)))
      return Fail(QStringLiteral("cannot write ") + ico);
  }
  return 0;
}
