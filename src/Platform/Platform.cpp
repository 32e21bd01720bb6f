// The parts of the platform layer that are the same on every system.
#include "Platform.h"

#include <QRegularExpression>

namespace Platform {

void SplitVersionNumbers(const QString &AVersion, int &AMajor, int &AMinor, int &ABuild) {
  int numbers[3] = {0, 0, 0};
  // Only the leading dotted run counts: "6.1.0-18-amd64" gives 6, 1, 0.
  static const QRegularExpression leading(QStringLiteral("^\\s*(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
  const QRegularExpressionMatch m = leading.match(AVersion);
  for (int i = 0; i < 3 && m.hasMatch(); ++i) {
    bool ok = false;
    const int value = m.captured(i + 1).toInt(&ok);
    numbers[i] = ok ? value : 0;
  }
  AMajor = numbers[0];
  AMinor = numbers[1];
  ABuild = numbers[2];
}

} // namespace Platform
