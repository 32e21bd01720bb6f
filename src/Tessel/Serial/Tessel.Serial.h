// The mapping between a described type and a document tree: which members
// are carried, under which names, and how nested objects and lists are
// laid out. Concrete serialisers walk this mapping.
#pragma once

#include "Tessel.RttiUtils.h"

#include <QByteArray>

#include <memory>
#include <vector>

enum class TMemberNodeType { ntNone, ntElement };

struct TMemberMap {
  const TRttiMember *Member = nullptr; // null for the root and for list items
  const TRttiType *Type = nullptr;     // the member's type (element type for lists)
  QString NodeName;
  QString ItemNodeName = QStringLiteral("item");
  TMemberNodeType NodeType = TMemberNodeType::ntElement;
  bool isList = false;
  const TRttiType *ListType = nullptr; // the list's own type when isList
  // The members of the member's own type, or of its element type for a list.
  std::vector<TMemberMap> List;

  // A structured value (written as a nested object) rather than a plain one.
  bool HasMembers() const { return Type && Type->IsStructured() && !Type->IsList; }
};

class TTypeMapping {
public:
  explicit TTypeMapping(const TRttiType *AType);

  // Builds the member tree of the type once.
  void Populate();
  const TMemberMap &Root() const { return FRoot; }
  const TRttiType *Type() const { return FType; }

private:
  void PopulateType(TMemberMap &AMap, const TRttiType *AType, std::vector<const TRttiType *> &AStack);
  void PopulateMember(TMemberMap &AMap, const TRttiMember &AMember, std::vector<const TRttiType *> &AStack);

  const TRttiType *FType;
  TMemberMap FRoot;
  bool FPopulated = false;
};

// A serialiser over one document format, keeping the mapping of its type.
class TAbstractSerializer {
public:
  explicit TAbstractSerializer(const TRttiType *AType);
  virtual ~TAbstractSerializer() = default;

  // The document text of the object (an instance of the type).
  virtual QByteArray SerializeObject(const void *AObject) const = 0;
  // A new instance of the type, owned by the caller, read from the text.
  virtual void *DeserializeObject(const QByteArray &AText) const = 0;

protected:
  TTypeMapping FMapping;
};
