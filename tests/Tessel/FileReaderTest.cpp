// Reading and writing property files.
#include "Tessel.Exceptions.h"
#include "Tessel.FileReader.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {
using TPairs = std::vector<std::pair<QString, QString>>;

// Flattens the set in index order, so one comparison covers names, values, count and positions
// together. Lookups by name could not show that an entry had moved.
TPairs Items(const TProperties &AProps) {
  TPairs out;
  for (int i = 0; i < AProps.Count(); ++i)
    out.emplace_back(AProps.Item(i).Name, AProps.Item(i).Value);
  return out;
}

// Loads the bytes into a fresh set, so only what they hold can turn up in the result. The buffer
// is opened before it is handed over, as reading needs an open device.
TPairs Read(const QByteArray &ABytes) {
  TProperties props;
  QBuffer buffer;
  buffer.setData(ABytes);
  buffer.open(QIODevice::ReadOnly);
  props.LoadFromStream(buffer);
  return Items(props);
}

// Decodes as UTF-8, so expected Chinese text is right only while the compiler stores these
// literals as UTF-8.
QString S(const char *AText) { return QString::fromUtf8(AText); }
} // namespace

TEST(Properties, ReadingRules) {
  struct TCase {
    const char *Name;
    QByteArray Bytes;
    TPairs Expected;
  };
  // The first row shows the split: " a = b = c " is cut at its first "=" into " a " and " b = c ",
  // which trim to "a" and "b = c". The UTF-16 rows pass their length of 10, because a plain
  // literal would end at the first zero byte. There the bytes 2D 4E, or 4E 2D in big-endian order,
  // are U+4E2D.
  const std::vector<TCase> cases = {
      {"split at the first =, both sides trimmed", " a = b = c \r\n", {{S("a"), S("b = c")}}},
      {"line starting with = is skipped", "=x\r\nk=\r\n", {{S("k"), S("")}}},
      {"comment only in the first column", ";c=1\n ;d=2\n", {{S(";d"), S("2")}}},
      {"no = gives an empty name", "plain text\nk=v\n", {{S("k"), S("v")}}},
      {"blank and control-only lines", "\t \x01\r\n\r\nk=v", {{S("k"), S("v")}}},
      {"CR, LF and CR LF all end lines",
       "a=1\rb=2\nc=3\r\nd=4",
       {{S("a"), S("1")}, {S("b"), S("2")}, {S("c"), S("3")}, {S("d"), S("4")}}},
      {"inner blanks stay, control characters at the ends go", "k=\x02 x  y \t\x1f\r\n", {{S("k"), S("x  y")}}},
      {"a later line replaces the value in place", "a=1\nb=2\na=3\n", {{S("a"), S("3")}, {S("b"), S("2")}}},
      {"// and ; inside a value are text", "k=v // note ; more\n", {{S("k"), S("v // note ; more")}}},
      {"names are case-sensitive", "K=1\nk=2\n", {{S("K"), S("1")}, {S("k"), S("2")}}},
      {"UTF-8 without mark", "k=\xE4\xB8\xAD\xE6\x96\x87\n", {{S("k"), S("中文")}}},
      {"UTF-8 with mark", "\xEF\xBB\xBFk=\xE4\xB8\xAD\xE6\x96\x87\n", {{S("k"), S("中文")}}},
      {"UTF-16 LE with mark", QByteArray("\xFF\xFEk\0=\0-N\x0A\0", 10), {{S("k"), S("中")}}},
      {"UTF-16 BE with mark", QByteArray("\xFE\xFF\0k\0=N-\0\x0A", 10), {{S("k"), S("中")}}},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the row's name tells which rule
  // broke.
  for (const TCase &c : cases)
    EXPECT_EQ(Read(c.Bytes), c.Expected) << c.Name;
}

TEST(Properties, SetPropertyKeepsPositionAndLookupIsExact) {
  TProperties props;
  props.SetProperty(QStringLiteral("a"), QStringLiteral("1"));
  props.SetProperty(QStringLiteral("b"), QStringLiteral("2"));
  // Setting "a" again changes its value but not its place, so the order stays a, b and no third
  // entry appears.
  props.SetProperty(QStringLiteral("a"), QStringLiteral("3"));
  EXPECT_EQ(Items(props), (TPairs{{S("a"), S("3")}, {S("b"), S("2")}}));
  // "A" does not match "a", so the fallback given as second argument comes back.
  EXPECT_EQ(props.GetProperty(QStringLiteral("A"), QStringLiteral("none")), QStringLiteral("none"));
  EXPECT_EQ(props.GetProperty(QStringLiteral("b")), QStringLiteral("2"));
}

TEST(Properties, WritesCrLfWithoutMarkAndReadsBackTrimmed) {
  const QString dir = TestSupport::MakeTempDir();
  const QString file = dir + QStringLiteral("/x.property");
  TProperties props;
  props.SetProperty(QStringLiteral("langKey"), QStringLiteral("en-US"));
  // The blanks around the value are written as they are, but the reader trims them, so this value
  // does not survive a round trip unchanged.
  props.SetProperty(QStringLiteral("name"), QStringLiteral(" 中文 "));
  props.SetProperty(QStringLiteral("z"), QString());
  // A name that begins with ";" (read from " ;d=2") must not come back as a
  // comment: it is written after a blank.
  props.SetProperty(QStringLiteral(";d"), QStringLiteral("2"));
  props.SaveToFile(file);
  // Lines follow the order of insertion, the null string leaves nothing after "z=", and no
  // byte-order mark precedes "langKey".
  EXPECT_EQ(TestSupport::ReadAll(file),
            QByteArray("langKey=en-US\r\nname= \xE4\xB8\xAD\xE6\x96\x87 \r\nz=\r\n ;d=2\r\n"));
  // Nor may a first name that begins with U+FEFF turn into a byte-order mark.
  TProperties marked;
  marked.SetProperty(QChar(0xFEFF) + QStringLiteral("c"), QStringLiteral("1"));
  TProperties markedBack;
  QByteArray markedBytes = marked.SaveToBytes();
  // The buffer works on markedBytes itself, not on a copy, so the array has to outlive the stream.
  QBuffer markedStream(&markedBytes);
  markedStream.open(QIODevice::ReadOnly);
  markedBack.LoadFromStream(markedStream);
  EXPECT_EQ(Items(markedBack), (TPairs{{QChar(0xFEFF) + S("c"), S("1")}}));

  TProperties back;
  // Loading merges into what is there: "kept" holds its first place and the file's entries follow
  // it.
  back.SetProperty(QStringLiteral("kept"), QStringLiteral("yes"));
  back.LoadFromFile(file);
  EXPECT_EQ(Items(back),
            (TPairs{{S("kept"), S("yes")},
                    {S("langKey"), S("en-US")},
                    {S("name"), S("中文")},
                    {S("z"), S("")},
                    {S(";d"), S("2")}}));

  // Saving into a device starts at its beginning.
  QBuffer buffer;
  buffer.open(QIODevice::ReadWrite);
  // Leaves the device at position 7, so a save that wrote from the current position would put its
  // text after "garbage".
  buffer.write("garbage");
  props.SaveToStream(buffer);
  EXPECT_TRUE(buffer.data().startsWith("langKey=en-US\r\n"));
}

TEST(Properties, FileErrorsLeaveTheSetAlone) {
  TProperties props;
  props.SetProperty(QStringLiteral("a"), QStringLiteral("1"));
  const QString dir = TestSupport::MakeTempDir();
  EXPECT_THROW(props.LoadFromFile(dir + QStringLiteral("/missing.property")), ETesselError);
  // Saving does not create missing parent folders; it throws.
  EXPECT_THROW(props.SaveToFile(dir + QStringLiteral("/no/such/dir/x.property")), ETesselError);
  EXPECT_EQ(Items(props), (TPairs{{S("a"), S("1")}}));
}
