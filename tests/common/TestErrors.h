// The message of the error a step raises, or "<no error>".
#pragma once

#include "Tessel.Exceptions.h"

#include <functional>

namespace TestSupport {
inline QString ErrorMessageOf(const std::function<void()> &AStep) {
  try {
    AStep();
  } catch (const Exception &E) {
    return E.Message();
  }
  return QStringLiteral("<no error>");
}
} // namespace TestSupport
