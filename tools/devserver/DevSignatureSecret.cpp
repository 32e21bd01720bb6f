#include "DevSignature.h"

#include "Tessel.HttpSignature.h"

namespace BrioDev {

// The service shares the client's secret and digest, so both sides compute
// the signature with the same code.
std::string SignatureOf(const std::vector<std::pair<std::string, std::string>> &APairs) {
  TParamHeaders list;
  for (const auto &[name, value] : APairs)
    if (name != "sign")
      list.Add(QString::fromStdString(name), QString::fromStdString(value));
  return TSignature().SignatureURI(list).toStdString();
}

} // namespace BrioDev
