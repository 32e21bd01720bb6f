// The capture's completeness pass: the files of an Axure preview that a text
// file names in ways the resolver's keyword scanners do not follow. A
// browser asks for these too: the player's plugin scripts listed in the
// document index, pictures of a widget's other states listed in a page's
// data file, pictures and cursors in unquoted CSS url(...) (in style sheets
// and in scripts), file names returned by inline scripts, and the viewer's
// other entry pages.
//
// Only relative addresses are taken (nothing with a scheme, nothing from the
// server's root, nothing that climbs out of the preview), and a candidate is
// only a guess: the worker keeps it when the preview answers it with 2xx.
#pragma once

#include <QString>
#include <QStringList>

class TAxureReferences {
public:
  // The relative file references in a text, as written, in order of
  // appearance, each once; query strings and fragments are cut off. A
  // reference ends in a known web file extension and is either a whole
  // quoted text (blanks allowed), or a token without blanks right after "("
  // or "=" (url(a.png), href=a.css). Member chains of scripts ("a.css(",
  // "x.fn.html") and names in running text are not references.
  static QStringList Find(const QString &AText);

  // Whether a file of this address is text that names other files (HTML,
  // scripts, style sheets, JSON).
  static bool IsScannable(const QString &AURL);
  // Whether the address is an HTML page or a style sheet: its references
  // are relative to its own folder. Those of a script are relative to the
  // page that loads it.
  static bool IsDocument(const QString &AURL);
  static bool IsStyleSheet(const QString &AURL);

  // The folder of an address ("http://h/a/b.css" gives "http://h/a").
  static QString Folder(const QString &AURL);

  // AReference resolved against the folder address ABase (under ARoot, no
  // trailing slash): percent-escapes decoded, "\" taken as "/", "." and ".."
  // segments applied. Empty when it is not a relative file address or would
  // leave ARoot.
  static QString Resolve(const QString &ARoot, const QString &ABase, const QString &AReference);

  // The viewer's entry pages that Axure writes beside start.html (collapsed
  // sitemap, pages list shown or hidden). Nothing names them in full.
  static QStringList EntryPages();
};
