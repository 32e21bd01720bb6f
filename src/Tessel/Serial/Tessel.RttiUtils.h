// Run-time descriptions of types and their members, for the serialiser.
// C++ has no reflection, so each class describes itself once, in one place
// (a static RttiType() built with TRttiClassBuilder); lists of objects and
// plain values are described automatically.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <type_traits>
#include <vector>

enum class TTypeKind {
  tkUnknown,
  tkInteger,
  tkChar,
  tkEnumeration,
  tkFloat,
  tkString,
  tkSet,
  tkClass,
  tkMethod,
  tkWChar,
  tkLString,
  tkWString,
  tkVariant,
  tkArray,
  tkRecord,
  tkInterface,
  tkInt64,
  tkDynArray,
  tkUString,
  tkClassRef,
  tkPointer,
  tkProcedure
};

// "tkInteger", "tkPointer", ...
QString TypeKindName(TTypeKind AKind);

enum class TMemberVisibility { mvPrivate, mvProtected, mvPublic, mvPublished };

class TRttiType;

// One field or property of a structured type. Plain values travel as
// QVariant (integers as qint64, floats as double, texts as QString,
// characters as QChar, enumerations as their ordinal int); objects as
// untyped pointers to instances of the member's type.
struct TRttiMember {
  QString Name;
  bool IsField = true;
  TMemberVisibility Visibility = TMemberVisibility::mvPublic;
  const TRttiType *Type = nullptr;
  bool IsReadable = true;
  bool IsWritable = true;

  std::function<QVariant(const void *)> GetValue;
  std::function<void(void *, const QVariant &)> SetValue;
  // Object members: the object referred to (null for none) and, for
  // members that can be written, a setter that takes ownership.
  std::function<void *(const void *)> GetObject;
  std::function<void(void *, void *)> SetObject;
};

class TRttiType {
public:
  QString Name;
  TTypeKind Kind = TTypeKind::tkUnknown;

  // Structured types: members in declaration order and a parameterless
  // constructor / destructor.
  std::vector<TRttiMember> Fields;
  std::vector<TRttiMember> Properties;
  std::function<void *()> Create;
  std::function<void(void *)> Destroy;

  // Lists: enumerable, with Clear and a one-argument Add.
  bool IsList = false;
  const TRttiType *ElementType = nullptr;
  std::function<void(void *)> Clear;
  std::function<int(const void *)> Count;
  std::function<const void *(const void *, int)> ObjectAt;
  std::function<QVariant(const void *, int)> ValueAt;
  std::function<void(void *, void *)> AddObject; // takes ownership
  std::function<void(void *, const QVariant &)> AddValue;

  // Enumerations (Booleans included): the names by ordinal.
  QStringList EnumNames;

  bool IsStructured() const { return Kind == TTypeKind::tkClass || Kind == TTypeKind::tkRecord; }
};

// Enumerations describe their names through a function found by argument
// lookup: QStringList RttiEnumNames(E).
template <class E>
concept RttiEnum = std::is_enum_v<E> && requires(E e) {
  { RttiEnumNames(e) } -> std::convertible_to<QStringList>;
};

// A class that describes itself.
template <class T>
concept RttiDescribed = requires {
  { T::RttiType() } -> std::convertible_to<const TRttiType *>;
};

// An owning list of objects: Clear, Add(element*) taking ownership, Count
// and Items(index).
template <class L>
concept RttiObjectList = requires(L &AList, const L &AConst) {
  typename L::ElementType;
  AList.Clear();
  AList.Add(static_cast<typename L::ElementType *>(nullptr));
  { AConst.Count() } -> std::convertible_to<int>;
  { AConst.Items(0) } -> std::convertible_to<const typename L::ElementType *>;
};

// A set of enumeration values, written as the names of its members.
template <class S>
concept RttiEnumSet = requires { typename S::key_type; } && std::is_same_v<S, std::set<typename S::key_type>> &&
                      RttiEnum<typename S::key_type>;

// A list of plain values (texts, numbers, enumerations): std::vector or
// QList of such values, QStringList included.
template <class L>
concept RttiValueList =
    requires { typename L::value_type; } &&
    (std::is_same_v<L, std::vector<typename L::value_type>> || std::is_same_v<L, QList<typename L::value_type>>) &&
    (std::is_arithmetic_v<typename L::value_type> || std::is_enum_v<typename L::value_type> ||
     std::is_same_v<typename L::value_type, QString> || std::is_same_v<typename L::value_type, QChar>);

namespace RttiDetail {
const TRttiType *BooleanType();
const TRttiType *IntegerType();
const TRttiType *Int64Type();
const TRttiType *FloatType();
const TRttiType *StringType();
const TRttiType *CharType();

template <class T> struct Dependent : std::false_type {};
} // namespace RttiDetail

template <class T> const TRttiType *RttiTypeOf();

namespace RttiDetail {
template <class E> const TRttiType *MakeEnumType() {
  static const TRttiType type = [] {
    TRttiType t;
    t.Name = QStringLiteral("enumeration");
    t.Kind = TTypeKind::tkEnumeration;
    t.EnumNames = RttiEnumNames(E{});
    return t;
  }();
  return &type;
}

template <class L> const TRttiType *MakeObjectListType() {
  using E = typename L::ElementType;
  static const TRttiType type = [] {
    TRttiType t;
    t.Name = QStringLiteral("list");
    t.Kind = TTypeKind::tkClass;
    t.IsList = true;
    t.ElementType = RttiTypeOf<E>();
    t.Create = [] { return static_cast<void *>(new L()); };
    t.Destroy = [](void *AList) { delete static_cast<L *>(AList); };
    t.Clear = [](void *AList) { static_cast<L *>(AList)->Clear(); };
    t.Count = [](const void *AList) { return int(static_cast<const L *>(AList)->Count()); };
    t.ObjectAt = [](const void *AList, int AIndex) -> const void * {
      return static_cast<const L *>(AList)->Items(AIndex);
    };
    t.AddObject = [](void *AList, void *AItem) { static_cast<L *>(AList)->Add(static_cast<E *>(AItem)); };
    return t;
  }();
  return &type;
}

template <class S> const TRttiType *MakeSetType() {
  static const TRttiType type = [] {
    TRttiType t;
    t.Name = QStringLiteral("set");
    t.Kind = TTypeKind::tkSet;
    t.EnumNames = RttiEnumNames(typename S::key_type{});
    return t;
  }();
  return &type;
}

// A set as text: its members' names in declaration order, comma-separated
// between brackets ("[Light,Dark]", "[]").
QString SetToText(const std::vector<int> &AOrdinals, const QStringList &ANames);
// The ordinals named by such a text (brackets and blanks optional, names
// matched ignoring case); raises ETesselError on an unknown name.
std::vector<int> SetFromText(const QString &AText, const QStringList &ANames);

template <class M> QVariant ToVariant(const M &AValue);
template <class M> M FromVariant(const QVariant &AValue);
template <class L> const TRttiType *MakeValueListType();
} // namespace RttiDetail

template <class T> const TRttiType *RttiTypeOf();

namespace RttiDetail {
template <class L> const TRttiType *MakeValueListType() {
  using M = typename L::value_type;
  static const TRttiType type = [] {
    TRttiType t;
    t.Name = QStringLiteral("list");
    t.Kind = TTypeKind::tkClass;
    t.IsList = true;
    t.ElementType = RttiTypeOf<M>();
    t.Create = [] { return static_cast<void *>(new L()); };
    t.Destroy = [](void *AList) { delete static_cast<L *>(AList); };
    t.Clear = [](void *AList) { static_cast<L *>(AList)->clear(); };
    t.Count = [](const void *AList) { return int(static_cast<const L *>(AList)->size()); };
    t.ValueAt = [](const void *AList, int AIndex) {
      return ToVariant<M>(static_cast<const L *>(AList)->at(AIndex));
    };
    t.AddValue = [](void *AList, const QVariant &AValue) { static_cast<L *>(AList)->push_back(FromVariant<M>(AValue)); };
    return t;
  }();
  return &type;
}

// Plain values to and from their QVariant form.
template <class M> QVariant ToVariant(const M &AValue) {
  if constexpr (RttiEnumSet<M>) {
    std::vector<int> ordinals;
    for (const auto &value : AValue)
      ordinals.push_back(int(value));
    return QVariant(SetToText(ordinals, RttiEnumNames(typename M::key_type{})));
  } else if constexpr (std::is_same_v<M, bool>)
    return QVariant(int(AValue ? 1 : 0));
  else if constexpr (std::is_enum_v<M>)
    return QVariant(int(AValue));
  else if constexpr (std::is_integral_v<M>)
    return QVariant(qint64(AValue));
  else if constexpr (std::is_floating_point_v<M>)
    return QVariant(double(AValue));
  else
    return QVariant::fromValue(AValue);
}

template <class M> M FromVariant(const QVariant &AValue) {
  if constexpr (RttiEnumSet<M>) {
    using E = typename M::key_type;
    M set;
    for (int ordinal : SetFromText(AValue.toString(), RttiEnumNames(E{})))
      set.insert(static_cast<E>(ordinal));
    return set;
  } else if constexpr (std::is_same_v<M, bool>)
    return AValue.toInt() != 0;
  else if constexpr (std::is_enum_v<M>)
    return static_cast<M>(AValue.toInt());
  else if constexpr (std::is_integral_v<M>)
    return static_cast<M>(AValue.toLongLong());
  else if constexpr (std::is_floating_point_v<M>)
    return static_cast<M>(AValue.toDouble());
  else
    return AValue.value<M>();
}
} // namespace RttiDetail

// The description of a type: built-in for plain values, automatic for
// enumerations and object lists, the class's own RttiType() otherwise.
template <class T> const TRttiType *RttiTypeOf() {
  if constexpr (std::is_same_v<T, bool>)
    return RttiDetail::BooleanType();
  else if constexpr (RttiEnum<T>)
    return RttiDetail::MakeEnumType<T>();
  else if constexpr (RttiEnumSet<T>)
    return RttiDetail::MakeSetType<T>();
  else if constexpr (RttiValueList<T>)
    return RttiDetail::MakeValueListType<T>();
  else if constexpr (std::is_integral_v<T> && sizeof(T) > 4)
    return RttiDetail::Int64Type();
  else if constexpr (std::is_integral_v<T>)
    return RttiDetail::IntegerType();
  else if constexpr (std::is_floating_point_v<T>)
    return RttiDetail::FloatType();
  else if constexpr (std::is_same_v<T, QString>)
    return RttiDetail::StringType();
  else if constexpr (std::is_same_v<T, QChar>)
    return RttiDetail::CharType();
  else if constexpr (RttiDescribed<T>)
    return T::RttiType();
  else if constexpr (RttiObjectList<T>)
    return RttiDetail::MakeObjectListType<T>();
  else
    static_assert(RttiDetail::Dependent<T>::value, "this type has no run-time description");
}

template <class T>
concept RttiObjectType = RttiDescribed<T> || RttiObjectList<T> || RttiValueList<T>;

// Describes a structured type member by member, in declaration order.
template <class T> class TRttiClassBuilder {
public:
  explicit TRttiClassBuilder(const QString &AName, TTypeKind AKind = TTypeKind::tkClass) {
    FType->Name = AName;
    FType->Kind = AKind;
    FType->Create = [] { return static_cast<void *>(new T()); };
    FType->Destroy = [](void *AObject) { delete static_cast<T *>(AObject); };
  }

  // A data member: a plain value, an embedded object, or an owned object
  // held in a std::unique_ptr.
  template <class M>
  TRttiClassBuilder &Field(const QString &AName, M T::*AField,
                           TMemberVisibility AVisibility = TMemberVisibility::mvPublic) {
    TRttiMember m = NewMember(AName, true, AVisibility);
    if constexpr (IsUniquePtr<M>::value) {
      using O = typename M::element_type;
      m.Type = RttiTypeOf<O>();
      m.GetObject = [AField](const void *AObj) -> void * { return (static_cast<const T *>(AObj)->*AField).get(); };
      m.SetObject = [AField](void *AObj, void *AValue) {
        (static_cast<T *>(AObj)->*AField).reset(static_cast<O *>(AValue));
      };
    } else if constexpr (RttiObjectType<M>) {
      m.Type = RttiTypeOf<M>();
      m.GetObject = [AField](const void *AObj) -> void * {
        return const_cast<M *>(&(static_cast<const T *>(AObj)->*AField));
      };
    } else {
      m.Type = RttiTypeOf<M>();
      m.GetValue = [AField](const void *AObj) {
        return RttiDetail::ToVariant<M>(static_cast<const T *>(AObj)->*AField);
      };
      m.SetValue = [AField](void *AObj, const QVariant &AValue) {
        static_cast<T *>(AObj)->*AField = RttiDetail::FromVariant<M>(AValue);
      };
    }
    FType->Fields.push_back(std::move(m));
    return *this;
  }

  // A plain property read by AGetter and, unless ASetter is null, written
  // by it (any callables taking the object; member functions do).
  template <class M, class G, class S = std::nullptr_t>
  TRttiClassBuilder &Property(const QString &AName, G AGetter, S ASetter = nullptr,
                              TMemberVisibility AVisibility = TMemberVisibility::mvPublic) {
    TRttiMember m = NewMember(AName, false, AVisibility);
    m.Type = RttiTypeOf<M>();
    m.GetValue = [AGetter](const void *AObj) {
      return RttiDetail::ToVariant<M>(std::invoke(AGetter, *static_cast<const T *>(AObj)));
    };
    if constexpr (!std::is_same_v<S, std::nullptr_t>) {
      m.SetValue = [ASetter](void *AObj, const QVariant &AValue) {
        std::invoke(ASetter, *static_cast<T *>(AObj), RttiDetail::FromVariant<M>(AValue));
      };
    } else {
      m.IsWritable = false;
    }
    FType->Properties.push_back(std::move(m));
    return *this;
  }

  // A property of object type: AGetter gives a pointer (null for none);
  // ASetter, when given, takes ownership of a new object.
  template <class M, class G, class S = std::nullptr_t>
  TRttiClassBuilder &ObjectProperty(const QString &AName, G AGetter, S ASetter = nullptr,
                                    TMemberVisibility AVisibility = TMemberVisibility::mvPublic) {
    TRttiMember m = NewMember(AName, false, AVisibility);
    m.Type = RttiTypeOf<M>();
    m.GetObject = [AGetter](const void *AObj) -> void * {
      return const_cast<M *>(static_cast<const M *>(std::invoke(AGetter, *static_cast<const T *>(AObj))));
    };
    if constexpr (!std::is_same_v<S, std::nullptr_t>) {
      m.SetObject = [ASetter](void *AObj, void *AValue) {
        std::invoke(ASetter, *static_cast<T *>(AObj), static_cast<M *>(AValue));
      };
    } else {
      m.IsWritable = false;
    }
    FType->Properties.push_back(std::move(m));
    return *this;
  }

  // A member of a kind the mapper does not know how to carry (for example a
  // method pointer); its value is never read.
  TRttiClassBuilder &OpaqueField(const QString &AName, TTypeKind AKind,
                                 TMemberVisibility AVisibility = TMemberVisibility::mvPublic) {
    auto type = std::make_unique<TRttiType>();
    type->Name = TypeKindName(AKind);
    type->Kind = AKind;
    TRttiMember m = NewMember(AName, true, AVisibility);
    m.Type = type.get();
    m.GetValue = [](const void *) { return QVariant(); };
    m.SetValue = [](void *, const QVariant &) {};
    FOpaqueTypes.push_back(std::move(type));
    FType->Fields.push_back(std::move(m));
    return *this;
  }

  // The finished description; it lives as long as the program.
  const TRttiType *Build() {
    for (auto &t : FOpaqueTypes)
      t.release(); // kept alive with the description
    return FType.release();
  }

private:
  template <class X> struct IsUniquePtr : std::false_type {};
  template <class X> struct IsUniquePtr<std::unique_ptr<X>> : std::true_type {};

  static TRttiMember NewMember(const QString &AName, bool AIsField, TMemberVisibility AVisibility) {
    TRttiMember m;
    m.Name = AName;
    m.IsField = AIsField;
    m.Visibility = AVisibility;
    return m;
  }

  std::unique_ptr<TRttiType> FType = std::make_unique<TRttiType>();
  std::vector<std::unique_ptr<TRttiType>> FOpaqueTypes;
};
