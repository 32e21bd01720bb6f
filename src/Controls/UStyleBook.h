// The style book: every control takes its look from a named style ("the
// style lookup"), e.g. a button with "redbuttonstyle". The names are the
// style book's; the look itself is one style sheet plus small animations for
// the state colours that a style sheet cannot fade.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace StyleBook {
// Installs the style book on the application (once; later calls do nothing).
void Install();
// The same in two steps, for a start that reads the system's fonts on
// another thread meanwhile: the sheet without the red button's family
// (installing it looks no font up), then, once the fonts are read, the
// family where the system has it (the sheet is set again with it, and the
// controls already polished take it again); elsewhere the sheet as
// installed is already the whole sheet.
void InstallAhead();
void InstallFonts();
bool IsInstalled();
// Gives the widget the named style's look: stores the name in the widget's
// dynamic property "styleLookup", re-polishes it and attaches the state
// animations the style needs. An empty name returns it to the plain look.
void SetStyleLookup(QWidget *AWidget, const QString &AName);
QString StyleLookup(const QWidget *AWidget);
// A font size the control sets itself, which wins over its style's (the
// book's sheet would otherwise override QWidget::setFont). Kept in the
// widget's own sheet, beside the fades.
void SetFontPixelSize(QWidget *AWidget, int APixels);

// The names of the book, in its order.
QStringList StyleNames();
// The style sheet as installed (with the font family resolved).
QString StyleSheet();
// The family of the red button's font when the system has it, else empty
// (and the default family is used).
QString RedButtonFamily();
// Test seams: a family that stands in for the system's (none: the
// system's), and taking the book off the application again.
void SetRedButtonFamilyForTest(const std::optional<QString> &AFamily);
void UninstallForTest();
// Does the font look-ups the book's installation needs, ahead of it, on
// any thread once the application object exists (the answers are kept for
// every thread); the interface thread then finds them done.
void PrepareFonts();
// True while one of the widget's state colours is still fading.
bool IsAnimating(const QWidget *AWidget);
} // namespace StyleBook
