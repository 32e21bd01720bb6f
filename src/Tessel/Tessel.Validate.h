// Input checks for what the user types: account names, passwords, ports.
#pragma once

#include <QString>

// An e-mail address of at most 50 characters.
bool IsValidEmail(const QString &AText);
// A mainland mobile number: "1" followed by exactly ten digits.
bool IsValidMobile(const QString &AText);
// True when the text holds at least one decimal digit anywhere.
bool HasDigit(const QString &AText);
// Long enough to be accepted as a password (more than five characters).
bool IsValidPassword(const QString &AText);
