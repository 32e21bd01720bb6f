// The JSON mapper over described types.
#include "TestErrors.h"
#include "Tessel.Exceptions.h"
#include "Tessel.Serial.Json.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace {
enum class TShade { Light, Dark };
// The argument only selects the overload for this enumeration. The names stand in the order of the
// enumerators, so position 1 is Dark.
QStringList RttiEnumNames(TShade) { return {QStringLiteral("Light"), QStringLiteral("Dark")}; }

// The smallest described type. Its description is a function-local static, built on the first call
// and shared from then on.
struct TLeaf {
  QString Text;
  static const TRttiType *RttiType() {
    static const TRttiType *type =
        TRttiClassBuilder<TLeaf>(QStringLiteral("TLeaf")).Field(QStringLiteral("Text"), &TLeaf::Text).Build();
    return type;
  }
};

// A list of owned objects with the members the mapper is given to work with: the element type,
// Clear, Add, Count and Items.
struct TLeafList {
  using ElementType = TLeaf;
  std::vector<std::unique_ptr<TLeaf>> Items_;
  void Clear() { Items_.clear(); }
  // Takes ownership of the raw pointer, so the caller must not delete it.
  void Add(TLeaf *AItem) { Items_.emplace_back(AItem); }
  int Count() const { return int(Items_.size()); }
  // at() checks the range. A negative index turns into a huge unsigned one and throws too.
  const TLeaf *Items(int AIndex) const { return Items_.at(std::size_t(AIndex)).get(); }
};

// Has one member of each common kind, and the order of the builder calls below is the order in the
// JSON text. FTitle is described as private and Computed has no setter; neither is written, while
// Title, which has both getter and setter, is.
class TSample {
public:
  qint32 Small = 0;
  qint64 Big = 0;
  double Ratio = 0;
  QString Name;
  // This default and the next one differ from zero, so a test can tell a value left alone from one
  // that was cleared.
  QChar Letter = QLatin1Char('x');
  bool Flag = true;
  TShade Shade = TShade::Light;
  TLeafList Leaves;
  std::unique_ptr<TLeaf> Optional; // absent unless read or set

  QString Title() const { return FTitle; }
  void SetTitle(const QString &AValue) { FTitle = AValue; }
  QString Computed() const { return QStringLiteral("not stored"); }

  static const TRttiType *RttiType() {
    static const TRttiType *type = TRttiClassBuilder<TSample>(QStringLiteral("TSample"))
                                       .Field(QStringLiteral("FTitle"), &TSample::FTitle, TMemberVisibility::mvPrivate)
                                       .Field(QStringLiteral("Small"), &TSample::Small)
                                       .Field(QStringLiteral("Big"), &TSample::Big)
                                       .Field(QStringLiteral("Ratio"), &TSample::Ratio)
                                       .Field(QStringLiteral("Name"), &TSample::Name)
                                       .Field(QStringLiteral("Letter"), &TSample::Letter)
                                       .Field(QStringLiteral("Flag"), &TSample::Flag)
                                       .Field(QStringLiteral("Shade"), &TSample::Shade)
                                       .Field(QStringLiteral("Leaves"), &TSample::Leaves)
                                       .Field(QStringLiteral("Optional"), &TSample::Optional)
                                       .Property<QString>(QStringLiteral("Title"), &TSample::Title, &TSample::SetTitle)
                                       .Property<QString>(QStringLiteral("Computed"), &TSample::Computed)
                                       .Build();
    return type;
  }

private:
  QString FTitle;
};

// The remaining kinds: a set of enumeration values and lists of plain values.
struct TKinds {
  std::set<TShade> Shades;
  QStringList Names;
  std::vector<qint32> Numbers;
  QList<TShade> Order;
  static const TRttiType *RttiType() {
    static const TRttiType *type = TRttiClassBuilder<TKinds>(QStringLiteral("TKinds"))
                                       .Field(QStringLiteral("Shades"), &TKinds::Shades)
                                       .Field(QStringLiteral("Names"), &TKinds::Names)
                                       .Field(QStringLiteral("Numbers"), &TKinds::Numbers)
                                       .Field(QStringLiteral("Order"), &TKinds::Order)
                                       .Build();
    return type;
  }
};

// Pairs a plain field with one described by its kind alone, with no member behind it, to make
// writing fail.
struct TWithMethod {
  int A = 1;
  static const TRttiType *RttiType() {
    static const TRttiType *type = TRttiClassBuilder<TWithMethod>(QStringLiteral("TWithMethod"))
                                       .Field(QStringLiteral("A"), &TWithMethod::A)
                                       .OpaqueField(QStringLiteral("OnChange"), TTypeKind::tkMethod)
                                       .Build();
    return type;
  }
};

} // namespace

TEST(Serial, WritesMembersInOrderAndReadsThemBack) {
  TSample s;
  s.Small = -7;
  // This is 2^53 + 1, which a double cannot hold; it comes back intact only if it never passes
  // through one.
  s.Big = 9007199254740993LL;
  s.Ratio = 0.25;
  // Mixes characters with short escapes, a control character without one, a letter beyond ASCII
  // and an emoji beyond 16 bits.
  s.Name = QStringLiteral("a/b \"q\" \\ \t\n\x01 é😀");
  s.Letter = QLatin1Char('Z');
  s.Flag = false;
  s.Shade = TShade::Dark;
  s.SetTitle(QStringLiteral("T"));
  // The list owns the new leaf from here on.
  s.Leaves.Add(new TLeaf{QStringLiteral("one")});
  s.Leaves.Add(new TLeaf{QStringLiteral("two")});

  const auto serializer = JsonSerializerOf<TSample>();
  const QByteArray text = serializer.Serialize(s);
  EXPECT_EQ(text, QByteArray(R"({"Small":-7,"Big":9007199254740993,"Ratio":0.25,)"
                             R"("Name":"a\/b \"q\" \\ \t\n\u0001 \u00E9\uD83D\uDE00","Letter":"Z","Flag":"False",)"
                             R"("Shade":"Dark","Leaves":[{"Text":"one"},{"Text":"two"}],"Title":"T"})"));

  const auto back = serializer.Deserialize<TSample>(text);
  EXPECT_EQ(back->Small, -7);
  EXPECT_EQ(back->Big, 9007199254740993LL);
  EXPECT_EQ(back->Ratio, 0.25);
  EXPECT_EQ(back->Name, s.Name);
  EXPECT_EQ(back->Letter, QLatin1Char('Z'));
  EXPECT_FALSE(back->Flag);
  EXPECT_EQ(back->Shade, TShade::Dark);
  EXPECT_EQ(back->Title(), QStringLiteral("T"));
  // ASSERT, because the next line reads the second element.
  ASSERT_EQ(back->Leaves.Count(), 2);
  EXPECT_EQ(back->Leaves.Items(1)->Text, QStringLiteral("two"));
  EXPECT_EQ(back->Optional, nullptr);
}

TEST(Serial, ReadingKeepsDefaultsIgnoresExtrasAndReplacesLists) {
  const auto serializer = JsonSerializerOf<TSample>();
  // "Unknown" is skipped with all it contains, and reading goes on to "Small" after it.
  const auto empty = serializer.Deserialize<TSample>(R"({"Leaves":[],"Unknown":{"x":1},"Small":3})");
  EXPECT_EQ(empty->Small, 3);
  EXPECT_TRUE(empty->Flag); // absent: the constructor's value
  EXPECT_EQ(empty->Letter, QLatin1Char('x'));
  EXPECT_EQ(empty->Leaves.Count(), 0);
  // An empty list is still written, unlike an absent object.
  EXPECT_EQ(serializer.Serialize(*empty).contains(R"("Leaves":[])"), true);

  // An object member read from nothing stays absent; one with content is created.
  EXPECT_EQ(serializer.Deserialize<TSample>(R"({"Optional":{"Other":1}})")->Optional, nullptr);
  // "true" is accepted in lower case although the writer begins its booleans with a capital.
  const auto filled = serializer.Deserialize<TSample>(R"({"Optional":{"Text":"here"},"Flag":"true"})");
  ASSERT_NE(filled->Optional, nullptr);
  EXPECT_EQ(filled->Optional->Text, QStringLiteral("here"));
  EXPECT_TRUE(filled->Flag);
  EXPECT_TRUE(serializer.Serialize(*filled).contains(R"("Optional":{"Text":"here"})"));
}

TEST(Serial, SetsAndListsOfPlainValues) {
  const auto serializer = JsonSerializerOf<TKinds>();
  TKinds kinds;
  // Given as Dark, Light but written as "[Light,Dark]", because std::set sorts by enumerator
  // value.
  kinds.Shades = {TShade::Dark, TShade::Light};
  kinds.Names = {QStringLiteral("a"), QStringLiteral("b\u00e9")};
  kinds.Numbers = {3, -1};
  kinds.Order = {TShade::Dark};
  const QByteArray text = serializer.Serialize(kinds);
  // A set becomes a single string with brackets inside it, whereas the lists become JSON arrays,
  // even the list of enumeration values.
  EXPECT_EQ(text,
            QByteArray(R"({"Shades":"[Light,Dark]","Names":["a","b\u00E9"],"Numbers":[3,-1],"Order":["Dark"]})"));
  const auto back = serializer.Deserialize<TKinds>(text);
  EXPECT_EQ(back->Shades, kinds.Shades);
  EXPECT_EQ(back->Names, kinds.Names);
  EXPECT_EQ(back->Numbers, kinds.Numbers);
  EXPECT_EQ(back->Order, kinds.Order);

  // Empty ones write "[]" both ways; set names read ignoring case and
  // brackets; an unknown name fails.
  const TKinds empty;
  EXPECT_EQ(serializer.Serialize(empty), QByteArray(R"({"Shades":"[]","Names":[],"Numbers":[],"Order":[]})"));
  EXPECT_EQ(serializer.Deserialize<TKinds>(QByteArray(R"({"Shades":"dark"})"))->Shades, std::set<TShade>{TShade::Dark});
  EXPECT_THROW(serializer.Deserialize<TKinds>(QByteArray(R"({"Shades":"[Light,Grey]"})")), ETesselError);
  // A string may stand for a number only if it holds one; "x" does not.
  EXPECT_THROW(serializer.Deserialize<TKinds>(QByteArray(R"({"Numbers":["x"]})")), ETesselError);
}

TEST(Serial, Failures) {
  const auto serializer = JsonSerializerOf<TSample>();
  struct TCase {
    const char *Json;
    bool Fails;
  };
  // 4294967296 is 2^32 and too large for a qint32, 1.5 is not whole, and 1e400 is beyond the
  // largest double, about 1.8e308. The byte C3 opens a two-byte UTF-8 sequence that 28 cannot
  // complete. Reading is lenient where nothing is lost: "12" does for a number, 12 for a text and
  // "dark" for Dark.
  const std::vector<TCase> cases = {
      {"not json", true},
      {"[1,2]", true},
      {R"({"Small":4294967296})", true},
      {R"({"Small":"12"})", false},
      {R"({"Small":1.5})", true},
      {R"({"Flag":"Maybe"})", true},
      {R"({"Shade":"dark"})", false},
      {R"({"Leaves":{"Text":"x"}})", true},
      {R"({"Leaves":[1]})", true},
      {R"({"Name":{"a":1}})", true},
      {R"({"Name":12})", false},
      {R"({"Ratio":1e400})", true},
      {"{\"Name\":\"\xC3\x28\"}", true},
  };
  for (const TCase &c : cases) {
    bool failed = false;
    // Only ETesselError counts as the expected failure; another exception type would leave the
    // loop and fail the test.
    try {
      serializer.Deserialize<TSample>(QByteArray(c.Json));
    } catch (const ETesselError &) {
      failed = true;
    }
    EXPECT_EQ(failed, c.Fails) << c.Json;
  }

  // The field A alone could be written, so it is the kind of OnChange that stops the whole object,
  // and the message ends with that kind's name.
  EXPECT_EQ(TestSupport::ErrorMessageOf([] {
              TWithMethod w;
              JsonSerializerOf<TWithMethod>().Serialize(w);
            }),
            QStringLiteral("Type not Supported, yet...tkMethod"));
  // "{}" is valid JSON, so the refusal is due to the type: an int has no members to fill.
  EXPECT_EQ(TestSupport::ErrorMessageOf([] { TJsonSerializer(RttiTypeOf<int>()).DeserializeObject("{}"); }),
            QStringLiteral("Expecting a structured type to Deserialize"));
}
