// JSON form of described objects: compact, ASCII only, every "/" escaped,
// other characters outside printable ASCII as upper-case \uXXXX, Booleans
// and enumerations by name.
#pragma once

#include "Tessel.Serial.h"

#include <memory>

class TJsonSerializer : public TAbstractSerializer {
public:
  explicit TJsonSerializer(const TRttiType *AType);

  // Raises ETesselError ("Type not Supported, yet..." + kind) for members of
  // a kind it cannot write.
  QByteArray SerializeObject(const void *AObject) const override;
  // Raises ETesselError when the text is not JSON, its root is not an object
  // or a member's value cannot be converted to the member's type.
  void *DeserializeObject(const QByteArray &AText) const override;

  template <class T> QByteArray Serialize(const T &AObject) const { return SerializeObject(&AObject); }
  template <class T> std::unique_ptr<T> Deserialize(const QByteArray &AText) const {
    return std::unique_ptr<T>(static_cast<T *>(DeserializeObject(AText)));
  }
};

// The typed serialiser of a described class.
template <class T> TJsonSerializer JsonSerializerOf() { return TJsonSerializer(RttiTypeOf<T>()); }

// Appends the text as a JSON string literal with the escapes above.
void AppendJsonString(QString &AOut, const QString &AText);
