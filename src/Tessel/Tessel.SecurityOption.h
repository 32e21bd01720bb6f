// A settings document stored encrypted: the whole file with the stream
// cipher of TDesUtil, and derived documents may encrypt single values with
// the value cipher. The file is readable by its owner only.
#pragma once

#include "Tessel.OptionBase.h"

class TSecurityOptionBase : public TAppOptionBase {
public:
  // A missing file, one that cannot be decrypted, or one that does not hold
  // a JSON object gives the default document (written at once).
  void Open() override;
  // Encrypts the document into the file; errors are logged with the path
  // only, never with any content.
  void Save() override;
  // Derives beforehand the key that opening AFileName will need (see
  // TDesUtil::PrepareDecryption); meant for a thread of its own at start.
  static void PrepareOpen(const QString &AFileName);

protected:
  // The value cipher as hex text; the empty text for a value it refuses or
  // a text that is not a stored value. A failure of the cipher itself raises
  // ECipherUnavailable: storing "" instead would lose the value.
  QString EncryptField(const QString &AValue) const;
  QString DecryptField(const QString &AText) const;

private:
  QString GetPassPhrase() const;
  QString GetFieldKey() const;
};
