// A settings document held as a JSON object and kept in one file.
//
// C++ does not dispatch virtual calls to a derived class from a base
// constructor, so the most derived class calls Open() at the end of its own
// constructor.
#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

class TAppOptionBase {
public:
  // Member order is part of the files' layout, so the document keeps it.
  using TJson = nlohmann::ordered_json;

  TAppOptionBase();
  virtual ~TAppOptionBase();
  TAppOptionBase(const TAppOptionBase &) = delete;
  TAppOptionBase &operator=(const TAppOptionBase &) = delete;

  // Replaces the document by the default one and stores it. Never fails.
  virtual void ResetToDefault();
  // The full path of the document's file.
  virtual QString GetFileName() const = 0;
  // The JSON text of the default document.
  virtual QString GetDefaultJSON() const = 0;
  // Loads the document from the file (plain JSON text); a missing or
  // unreadable file gives the default document. An unreadable file is kept
  // beside under a dated name first (see SetAsideUnreadable).
  virtual void Open();
  // Stores the document as plain JSON text; errors are logged.
  virtual void Save();
  // Removes every member of the document.
  void Clear();

  // Always an object.
  const TJson &Data() const { return FData; }

protected:
  TJson FData = TJson::object();

  // The document rendered with line breaks and indentation.
  QString RenderDocument() const;
  // Bytes read from a file as text: a byte-order mark selects the encoding,
  // otherwise the system's ANSI code page.
  static QString DecodeDocumentText(const QByteArray &ABytes);
  // The JSON object the text holds, or nothing when it is not one.
  static std::optional<TJson> ParseObject(const QString &AText);
  // For a file that exists but cannot be read as the document: keeps it
  // beside under a dated name (SetAsideUnreadableFile) and logs one line,
  // AWhere, the path, two blanks and AReason. When it cannot be moved, it is
  // left as it is and this document never writes over it (FLeaveFile).
  void SetAsideUnreadable(const QString &AWhere, const QString &AReason);
  // An unreadable file that could not be set aside: Save leaves it alone.
  bool FLeaveFile = false;

  // Writes the whole file through a temporary file and an atomic rename.
  // AOwnerOnly restricts it to its owner. Raises ETesselError on failure.
  static void WriteFileAtomically(const QString &AFileName, const QByteArray &ABytes, bool AOwnerOnly);
};
