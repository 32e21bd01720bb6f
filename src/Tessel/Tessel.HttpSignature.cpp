/*
 * Signs and checks parameter lists and JSON bodies. The data is first brought into one sorted
 * "name=value" text, so the order in which names were given does not matter; that text and the
 * secret then go through MD5Hex. Checking takes out the entry named by the SignatureKey setting,
 * signs the rest again and compares. Both sides must therefore build the text exactly alike, and a
 * change to sorting, nesting or number text changes the signatures.
 */
#include "Tessel.HttpSignature.h"

#include "BrioConfig.h"
#include "Tessel.Exceptions.h"
#include "Tessel.SystemUtils.h"

#include <QStringList>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

// ---------------------------------------------------------------- settings

void THttpRequestSetting::SetProxyParams(const TProxyParams *AValue) {
  // Null and PtNone both leave no proxy set. Other settings are copied, so the caller's object
  // need not outlive the call.
  FProxyParams.reset();
  if (AValue && AValue->ProxyType != TProxyType::PtNone) {
    FProxyParams = std::make_unique<TProxyParams>();
    FProxyParams->Assign(*AValue);
  }
}

THttpRequestSetting *HttpRequestSetting() {
  static THttpRequestSetting setting;
  return &setting;
}

// ---------------------------------------------------------------- secret

namespace {
// The shift of the table entry at AIndex; changes every fourth character.
// Must match the computation in cmake/BrioBuildSettings.cmake.
int SecretOffset(int AIndex) { return 3 + ((AIndex / 4) * 5) % 11; }

// Rebuilt at each signing and dropped right after, so the whole text is
// never kept in the binary or in long-lived memory.
QString BuildSecret() {
  constexpr int count = static_cast<int>(std::size(BrioConfig::SignSecretTable));
  QString text(count, Qt::Uninitialized);
  // Entry i fills position count - 1 - i, so the table runs from back to front. The shift follows
  // the table index, not the text position: entries 0-3 use 3, entries 4-7 use 3 + 5 = 8.
  for (int i = 0; i < count; ++i)
    text[count - 1 - i] = QChar(static_cast<char16_t>(BrioConfig::SignSecretTable[i] - SecretOffset(i)));
  return text.toLower();
}
} // namespace

// A missing or empty signature is refused before anything is signed. The signature cannot cover
// itself, so its pair is removed from a copy and the caller's list stays unchanged.
bool IsValidRequestSignatureForPeer(const TParamHeaders &APairs) {
  const QString key = HttpRequestSetting()->SignatureKey();
  const QString given = APairs.Values(key);
  if (given.isEmpty() || !APairs.Contains(key))
    return false;
  TParamHeaders rest;
  rest.Assign(APairs);
  rest.Remove(key);
  return TSignature().SignatureURI(rest) == given;
}

// ---------------------------------------------------------------- MD5

QString TMD5Signature::Signature(const QString &ASource, const QString &ASecret) const {
  // Text without a single character of code 33 or above counts as blank. It gets an empty
  // signature rather than an error, and so does an empty secret.
  bool blank = true;
  for (QChar c : ASource)
    if (c.unicode() >= 33) {
      blank = false;
      break;
    }
  if (blank || ASecret.isEmpty())
    return {};
  return MD5Hex(ASource + QStringLiteral("&key=") + ASecret);
}

// ---------------------------------------------------------------- sorting

bool TSortSignatureSource::Compare(const QString &ALeft, const QString &ARight) {
  // Compares UTF-16 code units, not by locale: "Z" sorts before "a", and "a10" before "a2".
  return QString::compare(ALeft, ARight, Qt::CaseSensitive) < 0;
}

QString TSortSignatureSource::SortUriSource(const TParamHeaders &AList) const {
  QStringList texts;
  for (int i = 0; i < AList.Count(); ++i) {
    const TParamPair *pair = AList.Pairs(i);
    // The joined text is sorted, not the name alone: "a1=2" comes before "a=1" because "1" has a
    // lower code than "=". Values are signed raw, not percent-encoded.
    texts << pair->Header + QLatin1Char('=') + pair->Value;
  }
  std::sort(texts.begin(), texts.end(), &TSortSignatureSource::Compare);
  return texts.join(QLatin1Char('&'));
}

namespace {
// A JSON tree that keeps every scalar as its text (numbers as written).
struct TJsonNode {
  enum class TKind { Scalar, Object, Array };
  TKind Kind = TKind::Scalar;
  QString Text;
  // A list, not a map: a name that occurs twice keeps both members in the signed text.
  std::vector<std::pair<QString, std::unique_ptr<TJsonNode>>> Members;
  std::vector<std::unique_ptr<TJsonNode>> Elements;
};

// Receives the parser's events in input order; returning false stops the parse. FStack holds the
// containers still open, and a new value goes into the last of them, or becomes Root when none is
// open. Parents own their nodes, the stack only points to them.
class TJsonTreeBuilder {
public:
  using json = nlohmann::json;
  static constexpr size_t MaxDepth = 256; // deeper input is refused, never recursed into

  std::unique_ptr<TJsonNode> Root;

  bool null() { return AddScalar(QStringLiteral("null")); }
  bool boolean(bool AValue) { return AddScalar(AValue ? QStringLiteral("true") : QStringLiteral("false")); }
  bool number_integer(json::number_integer_t AValue) { return AddScalar(QString::number(AValue)); }
  bool number_unsigned(json::number_unsigned_t AValue) { return AddScalar(QString::number(AValue)); }
  // Takes the number's text from the input, so "1.50" is signed as "1.50" and not as "1.5".
  bool number_float(json::number_float_t, const json::string_t &AText) {
    return AddScalar(QString::fromStdString(AText));
  }
  bool string(json::string_t &AValue) { return AddScalar(QString::fromStdString(AValue)); }
  bool binary(json::binary_t &) { return false; }
  bool start_object(std::size_t) { return Open(TJsonNode::TKind::Object); }
  bool key(json::string_t &AKey) {
    FKey = QString::fromStdString(AKey);
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(TJsonNode::TKind::Array); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

private:
  bool Place(std::unique_ptr<TJsonNode> ANode) {
    TJsonNode *raw = ANode.get();
    if (FStack.empty()) {
      Root = std::move(ANode);
    } else if (FStack.back()->Kind == TJsonNode::TKind::Object) {
      FStack.back()->Members.emplace_back(FKey, std::move(ANode));
    } else {
      FStack.back()->Elements.push_back(std::move(ANode));
    }
    return raw != nullptr;
  }
  bool AddScalar(QString AText) {
    auto node = std::make_unique<TJsonNode>();
    node->Text = std::move(AText);
    return Place(std::move(node));
  }
  bool Open(TJsonNode::TKind AKind) {
    // The 257th open level is refused. This also bounds the recursion of ObjectText, ArrayText and
    // the destruction of the tree.
    if (FStack.size() >= MaxDepth)
      return false;
    auto node = std::make_unique<TJsonNode>();
    node->Kind = AKind;
    TJsonNode *raw = node.get();
    // Must be attached before its own members arrive, because their names overwrite FKey. The raw
    // pointer stays valid: moving the owner does not move the node.
    Place(std::move(node));
    FStack.push_back(raw);
    return true;
  }
  bool Close() {
    FStack.pop_back();
    return true;
  }
  std::vector<TJsonNode *> FStack;
  QString FKey;
};

QString ArrayText(const TJsonNode &ANode);

// Nested objects are written without brackets, each level sorted by itself:
// {"b":{"d":1,"c":2},"a":[3,4]} gives "a=3,4&b=c=2&d=1".
QString ObjectText(const TJsonNode &ANode) {
  QStringList texts;
  for (const auto &[name, value] : ANode.Members) {
    QString text;
    switch (value->Kind) {
    case TJsonNode::TKind::Array:
      text = ArrayText(*value);
      break;
    case TJsonNode::TKind::Object:
      text = ObjectText(*value);
      break;
    case TJsonNode::TKind::Scalar:
      text = value->Text;
      break;
    }
    texts << name + QLatin1Char('=') + text;
  }
  std::sort(texts.begin(), texts.end(), &TSortSignatureSource::Compare);
  return texts.join(QLatin1Char('&'));
}

// Elements keep their order and inner arrays lose their brackets: [1,[2,3],{"x":4}] gives
// "1,2,3,", with the object as the empty last element.
QString ArrayText(const TJsonNode &ANode) {
  QStringList texts;
  // An object directly inside an array has no scalar text and contributes
  // an empty element.
  for (const auto &element : ANode.Elements)
    texts << (element->Kind == TJsonNode::TKind::Array ? ArrayText(*element) : element->Text);
  return texts.join(QLatin1Char(','));
}
} // namespace

QString TSortSignatureSource::SortJsonSource(const QString &AJson, QString &ASignCode) const {
  ASignCode.clear();
  TJsonTreeBuilder builder;
  const std::string bytes = AJson.toStdString();
  bool parsed = false;
  try {
    // The last argument makes the parser refuse anything but blanks after the JSON value.
    parsed = nlohmann::json::sax_parse(bytes, &builder, nlohmann::json::input_format_t::json, true);
  } catch (const nlohmann::json::exception &) {
    parsed = false;
  }
  if (!parsed || !builder.Root || builder.Root->Kind == TJsonNode::TKind::Scalar)
    RaiseGeneralError();
  TJsonNode &root = *builder.Root;
  // An array has no named members to hold a signature, so ASignCode stays empty and
  // IsValidSignature answers false.
  if (root.Kind == TJsonNode::TKind::Array)
    return ArrayText(root);
  const QString key = HttpRequestSetting()->SignatureKey();
  // Only the top level is searched; a member of that name deeper down stays part of the signed
  // text.
  const auto found =
      std::find_if(root.Members.begin(), root.Members.end(), [&](const auto &member) { return member.first == key; });
  if (found != root.Members.end()) {
    const TJsonNode &value = *found->second;
    ASignCode = value.Kind == TJsonNode::TKind::Scalar ? value.Text
                : value.Kind == TJsonNode::TKind::Array ? ArrayText(value)
                                                        : ObjectText(value);
    // Erased only after ASignCode is filled, since value refers into this member.
    root.Members.erase(found);
  }
  return ObjectText(root);
}

// ---------------------------------------------------------------- signature

QString TSignature::BuildRandcode() {
  // Drawn from the system generator: a clock seed before each code would
  // repeat the nonce for requests signed within the same tick.
  return RandomText(10);
}

QString TSignature::Sign(const QString &AText) const { return FSignature.Signature(AText, BuildSecret()); }

QString TSignature::SignatureURI(const TParamHeaders &AList) const { return Sign(FSortSource.SortUriSource(AList)); }

// The code found in the body is ignored, so a body that already carries its signature signs the
// same as without it. Unlike IsValidSignature, this lets the error for unusable JSON through to
// the caller.
QString TSignature::SignatureSource(const QString &AJson) const {
  QString code;
  return Sign(FSortSource.SortJsonSource(AJson, code));
}

bool TSignature::IsValidSignature(const QString &AJson) const {
  QString code;
  QString text;
  try {
    text = FSortSource.SortJsonSource(AJson, code);
  } catch (const Exception &) {
    return false;
  }
  // The test for an empty code is needed: for "{}" both the code and the computed signature are
  // empty and would compare equal.
  return !code.isEmpty() && code == Sign(text);
}
