/*
 * Builds the tree of members that serialisers walk, by recursion over the type descriptions.
 * Populate starts at the root, PopulateType adds a type's fields and then its properties, and
 * PopulateMember descends again for structured members. The serialiser's constructor runs this, so
 * an unsupported type fails at construction. The tree keeps pointers into the type descriptions,
 * which must outlive it.
 */
#include "Tessel.Serial.h"

#include "Tessel.Exceptions.h"

#include <algorithm>

TTypeMapping::TTypeMapping(const TRttiType *AType) : FType(AType) {
  TesselAssert(AType != nullptr, QStringLiteral("TTypeMapping needs a type"));
}

void TTypeMapping::Populate() {
  if (FPopulated)
    return;
  std::vector<const TRttiType *> stack;
  FRoot = TMemberMap();
  FRoot.NodeName = FType->Name;
  PopulateType(FRoot, FType, stack);
  // Set last, so after an error the next call builds the tree from scratch.
  FPopulated = true;
}

void TTypeMapping::PopulateType(TMemberMap &AMap, const TRttiType *AType, std::vector<const TRttiType *> &AStack) {
  // The stack holds only the types on the path from the root. Two sibling members of one type
  // pass, because it is popped after the first; a type inside itself would recurse without end.
  if (std::find(AStack.begin(), AStack.end(), AType) != AStack.end())
    RaiseSystemError(QStringLiteral("Recursive type not Supported: ") + AType->Name);
  AStack.push_back(AType);

  if (AType->IsList) {
    // A list: its items follow the mapping of the element type.
    AMap.isList = true;
    AMap.ListType = AType;
    // Replaces the list type that PopulateMember put here; the list and its items share one node.
    AMap.Type = AType->ElementType;
    if (AType->ElementType->IsList)
      RaiseSystemError(QStringLiteral("Lists of lists not Supported: ") + AType->Name);
    if (AType->ElementType->IsStructured())
      PopulateType(AMap, AType->ElementType, AStack);
  } else {
    AMap.Type = AType;
    if (AType->IsStructured()) {
      for (const TRttiMember &field : AType->Fields) {
        if (field.Visibility < TMemberVisibility::mvPublic)
          continue;
        TMemberMap child;
        PopulateMember(child, field, AStack);
        AMap.List.push_back(std::move(child));
      }
      for (const TRttiMember &prop : AType->Properties) {
        if (prop.Visibility < TMemberVisibility::mvPublic || !prop.IsReadable)
          continue;
        // Object properties need only be readable: their objects are filled
        // in place. Plain ones must be writable too.
        const bool isObject = prop.Type->IsStructured();
        if (!isObject && !prop.IsWritable)
          continue;
        TMemberMap child;
        PopulateMember(child, prop, AStack);
        AMap.List.push_back(std::move(child));
      }
    }
  }
  AStack.pop_back();
}

void TTypeMapping::PopulateMember(TMemberMap &AMap, const TRttiMember &AMember,
                                  std::vector<const TRttiType *> &AStack) {
  AMap.Member = &AMember;
  AMap.NodeName = AMember.Name;
  AMap.Type = AMember.Type;
  if (AMember.Type->IsStructured())
    PopulateType(AMap, AMember.Type, AStack);
}

TAbstractSerializer::TAbstractSerializer(const TRttiType *AType) : FMapping(AType) { FMapping.Populate(); }
