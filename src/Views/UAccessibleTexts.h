// The few texts only a screen reader hears: names of controls that show a
// picture and no words, and of the fields whose prompt is not a name. Kept
// apart from the language files (which hold what the views show), in the
// four built-in languages, by the language in effect.
#pragma once

#include <QString>

enum class TAccessibleText { Close, Minimise, Project, Team, Port, Busy, Logo };

QString AccessibleText(TAccessibleText AText);
