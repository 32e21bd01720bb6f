#include "UAxureReferences.h"

#include <QSet>
#include <QUrl>


namespace {

// An extension of at most 8 ASCII letters and digits, lower-cased and
// packed into one number, so that the test below is a few comparisons: it
// runs for every dot of every text captured.
constexpr quint64 PackExtension(const char *AText) {
  quint64 key = 0;
  for (int i = 0; AText[i]; ++i)
    key = (key << 8) | static_cast<unsigned char>(AText[i]);
  return key;
}

// The kinds of file a page may ask for.
constexpr quint64 WebExtensions[] = {
    PackExtension("html"), PackExtension("htm"),  PackExtension("js"),    PackExtension("css"),
    PackExtension("json"), PackExtension("png"),  PackExtension("jpg"),   PackExtension("jpeg"),
    PackExtension("gif"),  PackExtension("svg"),  PackExtension("bmp"),   PackExtension("ico"),
    PackExtension("cur"),  PackExtension("webp"), PackExtension("woff"),  PackExtension("woff2"),
    PackExtension("ttf"),  PackExtension("otf"),  PackExtension("eot"),   PackExtension("mp3"),
    PackExtension("mp4"),  PackExtension("webm"), PackExtension("ogg"),   PackExtension("wav"),
    PackExtension("txt"),  PackExtension("xml")};
constexpr qsizetype LongestWebExtension = 5;

bool IsWebExtension(const QChar *AText, qsizetype ALength) {
  if (ALength < 2 || ALength > LongestWebExtension)
    return false;
  quint64 key = 0;
  for (qsizetype i = 0; i < ALength; ++i) {
    char16_t c = AText[i].unicode();
    if (c >= u'A' && c <= u'Z')
      c = static_cast<char16_t>(c + (u'a' - u'A'));
    key = (key << 8) | static_cast<quint64>(c);
  }
  for (const quint64 known : WebExtensions)
    if (key == known)
      return true;
  return false;
}

bool IsAsciiAlnum(QChar AChar) {
  const char16_t c = AChar.unicode();
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

bool IsQuote(QChar AChar) { return AChar == u'"' || AChar == u'\'' || AChar == u'`'; }

// A character of a file reference written without quotes.
bool IsPathChar(QChar AChar) {
  const char16_t c = AChar.unicode();
  if (c <= 0x20 || c == 0x7F)
    return false;
  switch (c) {
  case u'"': case u'\'': case u'`': case u'(': case u')': case u'<': case u'>': case u',': case u';':
  case u'=': case u'\\': case u'{': case u'}': case u'|': case u'^': case u'*': case u'[': case u']':
  case u'&': case u'$': case u'+': case u'#': case u':': case u'?':
    return false;
  default:
    return true;
  }
}

// A character of a file name inside quotes: page names keep their blanks
// and brackets.
bool IsQuotedNameChar(QChar AChar) {
  const char16_t c = AChar.unicode();
  return IsPathChar(AChar) || c == u' ' || c == u'(' || c == u')' || c == u'&' || c == u'+' || c == u',' ||
         c == u'[' || c == u']';
}

// What may follow a reference: the end of a quoted text, of a url(...), of
// an attribute, of a list. Anything else (a letter, "(" of a call, "_")
// means the dot was not an extension's.
bool IsReferenceEnd(QChar AChar) {
  const char16_t c = AChar.unicode();
  return c <= 0x20 || IsQuote(AChar) || c == u')' || c == u',' || c == u';' || c == u'<' || c == u'>' || c == u']' ||
         c == u'}' || c == u'\\';
}

QString Extension(const QString &AURL) {
  QString path = AURL;
  const qsizetype cut = path.indexOf(QLatin1Char('?'));
  if (cut >= 0)
    path.truncate(cut);
  const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

} // namespace

QStringList TAxureReferences::Find(const QString &AText) {
  QStringList found;
  QSet<QString> seen;
  const qsizetype length = AText.size();
  const QChar *text = AText.constData();
  for (qsizetype dot = 0; dot < length; ++dot) {
    if (text[dot] != u'.')
      continue;
    // The extension, then an optional query string or fragment.
    qsizetype end = dot + 1;
    while (end < length && end - dot <= LongestWebExtension + 1 && IsAsciiAlnum(text[end]))
      ++end;
    if (!IsWebExtension(text + dot + 1, end - dot - 1))
      continue;
    qsizetype after = end;
    if (after < length && (text[after] == u'?' || text[after] == u'#'))
      while (after < length && !IsReferenceEnd(text[after]))
        ++after;
    if (after < length && !IsReferenceEnd(text[after]))
      continue;
    QChar closing = after < length ? text[after] : QChar();
    // A quote escaped inside a script's string closes like the quote.
    if (closing == u'\\' && after + 1 < length && IsQuote(text[after + 1]))
      closing = text[after + 1];

    qsizetype start = dot;
    while (start > 0 && IsPathChar(text[start - 1]))
      --start;
    QChar opening = start > 0 ? text[start - 1] : QChar();
    // A quoted name may hold blanks: reach back to its opening quote.
    if (IsQuote(closing) && opening != closing) {
      qsizetype quoted = start;
      while (quoted > 0 && dot - quoted < 400 && IsQuotedNameChar(text[quoted - 1]))
        --quoted;
      if (quoted > 0 && text[quoted - 1] == closing) {
        start = quoted;
        opening = closing;
      }
    }
    const QString reference = QString(text + start, end - start);
    // A whole quoted text, or what url( or an attribute's = holds; a name
    // in running text (a comment listing a library's parts) is none.
    const bool wholeQuote = IsQuote(opening) && opening == closing;
    const bool delimited = wholeQuote || opening == u'(' || opening == u'=';
    // A name before the extension.
    const qsizetype slash = reference.lastIndexOf(QLatin1Char('/'));
    const bool named = dot - start > slash + 1;
    if (named && delimited && !reference.startsWith(QLatin1String("//")) && !seen.contains(reference)) {
      seen.insert(reference);
      found << reference;
    }
    dot = after;
  }
  return found;
}

bool TAxureReferences::IsScannable(const QString &AURL) {
  const QString ext = Extension(AURL);
  return ext == QLatin1String("html") || ext == QLatin1String("htm") || ext == QLatin1String("js") ||
         ext == QLatin1String("css") || ext == QLatin1String("json");
}

bool TAxureReferences::IsDocument(const QString &AURL) {
  const QString ext = Extension(AURL);
  return ext == QLatin1String("html") || ext == QLatin1String("htm");
}

bool TAxureReferences::IsStyleSheet(const QString &AURL) { return Extension(AURL) == QLatin1String("css"); }

QString TAxureReferences::Folder(const QString &AURL) {
  const qsizetype slash = AURL.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? QString() : AURL.left(slash);
}

QString TAxureReferences::Resolve(const QString &ARoot, const QString &ABase, const QString &AReference) {
  QString reference = AReference.trimmed();
  if (reference.isEmpty() || reference.contains(QLatin1String("://")) || reference.startsWith(QLatin1Char('/')) ||
      reference.startsWith(QLatin1Char('\\')))
    return {};
  // A scheme ("data:", "javascript:") before any folder: not a file here.
  const qsizetype colon = reference.indexOf(QLatin1Char(':'));
  if (colon >= 0 && (reference.indexOf(QLatin1Char('/')) < 0 || colon < reference.indexOf(QLatin1Char('/'))))
    return {};
  reference = QUrl::fromPercentEncoding(reference.toUtf8());
  reference.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (reference.startsWith(QLatin1Char('/')) || reference.contains(QLatin1Char('?')) ||
      reference.contains(QLatin1Char('#')))
    return {};
  QString folder;
  if (ABase != ARoot) {
    if (!ABase.startsWith(ARoot + QLatin1Char('/')))
      return {};
    folder = ABase.mid(ARoot.size() + 1);
  }
  QStringList kept;
  const QStringList parts = QString(folder + QLatin1Char('/') + reference).split(QLatin1Char('/'));
  for (const QString &part : parts) {
    if (part.isEmpty() || part == QLatin1String("."))
      continue;
    if (part == QLatin1String("..")) {
      if (kept.isEmpty())
        return {}; // above the preview's root
      kept.removeLast();
      continue;
    }
    kept << part;
  }
  if (kept.isEmpty())
    return {};
  return ARoot + QLatin1Char('/') + kept.join(QLatin1Char('/'));
}

QStringList TAxureReferences::EntryPages() {
  return {QStringLiteral("start_c_1.html"), QStringLiteral("start_g_0.html"), QStringLiteral("start_g_1.html"),
          QStringLiteral("start_with_pages.html")};
}
