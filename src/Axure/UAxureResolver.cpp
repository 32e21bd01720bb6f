#include "UAxureResolver.h"

#include "Platform.h"

#include <QRegularExpression>

#include <array>

namespace {

bool IsQuote(QChar AChar) { return AChar == QLatin1Char('"') || AChar == QLatin1Char('\''); }

// One file's scan: the text walked with a 1-based cursor, the list that
// receives the tasks, and the task of the file itself.
class TScan {
public:
  TScan(const QString &AText, const QString &ARootAddress, TTaskPtr ACurrent, TTaskList *AList)
      : FText(AText), FLength(AText.size()), FRootAddress(ARootAddress), FCurrent(std::move(ACurrent)), FList(AList) {}

  void Pages();
  void ImageList();
  void Keywords(bool ACss, bool ARelative);

private:
  // The 1-based AIndex-th character; position 0 holds none.
  QChar At(qsizetype AIndex) const { return AIndex >= 1 && AIndex <= FLength ? FText[AIndex - 1] : QChar(); }
  // ACount characters from 1-based AIndex, lower-cased, compared to AWord.
  // This runs for every character of every page: an ASCII first character
  // that cannot match is turned away before the full comparison (which
  // folds case the Unicode way, so any other character goes on to it), and
  // the comparison is made on a view, not a copy. AWord is lower-case.
  bool WordAt(qsizetype AIndex, QLatin1String AWord) const {
    if (AIndex < 1 || AIndex > FLength)
      return false;
    const char16_t first = FText[AIndex - 1].unicode();
    if (first < 0x80 && (first | 0x20) != static_cast<char16_t>(AWord[0].unicode()))
      return false;
    return QStringView(FText).mid(AIndex - 1, AWord.size()).compare(AWord, Qt::CaseInsensitive) == 0;
  }
  void Reset() {
    FInQuote = false;
    FClosed = false;
    FKeywordSeen = false;
    FCandidate.clear();
  }
  void AddResource(const QString &AText, bool ARelative);
  QString ResolveRelativeURL(const QString &AText) const;

  const QString &FText;
  const qsizetype FLength;
  const QString &FRootAddress;
  TTaskPtr FCurrent;
  TTaskList *FList;
  bool FInQuote = false;
  bool FClosed = false;
  bool FKeywordSeen = false;
  QString FCandidate;
};

void TScan::AddResource(const QString &AText, bool ARelative) {
  // Other hosts are never captured.
  if (AText.contains(QStringLiteral("http://")) || AText.contains(QStringLiteral("https://")))
    return;
  const QString url = ARelative ? ResolveRelativeURL(AText) : FRootAddress + QLatin1Char('/') + AText;
  FList->push_back(std::make_shared<TTask>(url, FCurrent));
}

QString TScan::ResolveRelativeURL(const QString &AText) const {
  // Each ".." climbs one folder; overlapping pairs count ("..." is two).
  int levels = 0;
  for (qsizetype p = 1; p <= AText.size() - 3; ++p)
    if (AText[p - 1] == QLatin1Char('.') && AText[p] == QLatin1Char('.'))
      ++levels;
  if (levels == 0)
    return TAxureResolver::ParentPath(FCurrent->URL(), 0) + QLatin1Char('/') + AText;
  QString rest = AText;
  rest.replace(QStringLiteral("../"), QString(), Qt::CaseInsensitive);
  return TAxureResolver::ParentPath(FCurrent->URL(), levels) + QLatin1Char('/') + rest;
}

void TScan::Pages() {
  static const QRegularExpression page(QStringLiteral("[^\"]+\\.html"),
                                       QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::DotMatchesEverythingOption);
  QRegularExpressionMatchIterator it = page.globalMatch(FText);
  while (it.hasNext())
    AddResource(it.next().captured(0), false);
}

// Quoted texts that name a file under "images/"; the text is taken one step
// after its closing quote.
void TScan::ImageList() {
  Reset();
  for (qsizetype j = 0; j < FLength - 1; ++j) {
    const QChar c = At(j);
    if (FClosed) {
      if (FCandidate.contains(QStringLiteral("images/")) && TAxureResolver::HasResourceExtension(FCandidate))
        AddResource(FCandidate, false);
      Reset();
      continue;
    }
    if (FInQuote) {
      if (IsQuote(c))
        FClosed = true;
      else
        FCandidate += c;
    } else if (IsQuote(c)) {
      FInQuote = true;
    }
  }
}

// After a keyword, the next quoted text is the candidate. The closing quote
// is seen one character ahead and the candidate is taken in its step.
void TScan::Keywords(bool ACss, bool ARelative) {
  Reset();
  for (qsizetype j = 0; j < FLength - 1; ++j) {
    const QChar c = At(j);
    if (FClosed) {
      if (TAxureResolver::HasResourceExtension(FCandidate))
        AddResource(FCandidate, ARelative);
      Reset();
    } else if (FInQuote) {
      if (IsQuote(c)) {
        // An empty quoted text: dropped, and the keyword with it.
        FClosed = true;
        Reset();
      } else {
        FCandidate += c;
      }
    }

    if (FKeywordSeen) {
      if (!FInQuote) {
        if (IsQuote(c)) {
          FInQuote = true;
          FCandidate.clear();
        }
      } else {
        if (j < FLength - 1 && IsQuote(At(j + 1)))
          FClosed = true;
        if (j >= FLength - 1)
          FClosed = false;
      }
    } else if (ACss) {
      if (j < FLength - 2 && WordAt(j, QLatin1String("url")))
        FKeywordSeen = true;
    } else {
      if (j < FLength - 2 && WordAt(j, QLatin1String("src")))
        FKeywordSeen = true;
      if (j < FLength - 3 && WordAt(j, QLatin1String("href")))
        FKeywordSeen = true;
      if (j < FLength - 7 && WordAt(j, QLatin1String("location")))
        FKeywordSeen = true;
    }
  }
}

} // namespace

TAxureResolver::TAxureResolver() : FAppPath(QStringLiteral("AxureRP8.exe")) {}

bool TAxureResolver::HasResourceExtension(const QString &AText) {
  static const std::array<QLatin1String, 7> extensions = {
      QLatin1String(".js"),  QLatin1String(".css"), QLatin1String(".html"), QLatin1String(".jpg"),
      QLatin1String(".png"), QLatin1String(".gif"), QLatin1String(".svg")};
  for (const QLatin1String &ext : extensions)
    if (AText.contains(ext))
      return true;
  return false;
}

QString TAxureResolver::ParentPath(const QString &AURL, int ALevel) {
  int seen = 0;
  for (qsizetype i = AURL.size() - 1; i >= 0; --i) {
    if (AURL[i] != QLatin1Char('/'))
      continue;
    if (seen == ALevel)
      return AURL.left(i);
    ++seen;
  }
  return {};
}

void TAxureResolver::Resolve(const QString &URL, const QString &AContent, TTaskList *AList) const {
  if (!AList)
    return;
  auto current = std::make_shared<TTask>(URL);
  // The name keeps a query string, so "page.html?x" is no page.
  const QString fileName = URL.mid(URL.lastIndexOf(QLatin1Char('/')) + 1);
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  const QString extension = dot >= 0 ? fileName.mid(dot) : QString();

  TScan scan(AContent, FRootAddress, current, AList);
  if (fileName == QStringLiteral("document.js")) {
    scan.Pages();
  } else if (fileName == QStringLiteral("data.js") && AContent.contains(QStringLiteral("images/")) &&
             AContent.contains(QStringLiteral(".jpg"))) {
    scan.ImageList();
  } else if (extension == QStringLiteral(".css")) {
    scan.Keywords(true, true);
  } else if (extension == QStringLiteral(".html") || fileName == QStringLiteral("init.js") ||
             fileName == QStringLiteral("data.js")) {
    Platform::DebugOutput(URL);
    // init.js names its files from the root of the preview.
    scan.Keywords(false, fileName != QStringLiteral("init.js"));
  }
  current->SetStatus(TStatus::tsResolved);
}

QString TAxureResolver::GetLocalFilename(const QString &AURL) const {
  QString result = AURL;
  if (!FRootAddress.isEmpty())
    result.replace(FRootAddress, FRootLocalPath, Qt::CaseInsensitive);
  result.replace(QLatin1Char('/'), QLatin1Char('\\'));
  return result;
}

int TAxureResolver::ResolveInit(const QString &AServerAddress, const QString &ALocalRootPath) {
  FRootAddress = AServerAddress;
  FRootLocalPath = ALocalRootPath.left(255); // a short string
  return 0;
}
