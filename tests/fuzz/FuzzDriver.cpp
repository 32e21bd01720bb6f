// A plain main for the fuzz targets in the everyday build: replays every
// file of the target's seed folder, then a fixed number of deterministic
// mutations of them (bit flips, inserted and overwritten bytes,
// truncations, splices). A fault shows as a crash or a sanitizer report, a
// hang as a test timeout.
//
// Usage: <target> <seed folder> [mutations]
#include "FuzzSupport.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

namespace {
void RunOne(const QByteArray &AInput) {
  // A copy of its own, so reads past the end are caught by sanitizers.
  std::vector<uint8_t> copy(AInput.begin(), AInput.end());
  LLVMFuzzerTestOneInput(copy.data(), copy.size());
}

QByteArray Mutate(std::mt19937 &ARandom, const std::vector<QByteArray> &ASeeds) {
  const auto pick = [&](std::size_t ABound) { return std::size_t(ARandom() % (ABound ? ABound : 1)); };
  QByteArray out = ASeeds[pick(ASeeds.size())];
  const int steps = 1 + int(pick(4));
  static const char *const interesting[] = {"\"", "\\", "{", "}", "[", "]", ":", ",", "=", "\n", "\r", "/", "<", ">",
                                            "'", "\\u", "\xEF\xBB\xBF", "\xFF\xFE", "\0", "0x", "-", "1e999"};
  for (int i = 0; i < steps; ++i) {
    const std::size_t size = std::size_t(out.size());
    switch (pick(6)) {
    case 0: // flip a bit
      if (size) {
        const qsizetype at = qsizetype(pick(size));
        out[at] = char(out[at] ^ (1 << pick(8)));
      }
      break;
    case 1: // insert a random byte
      out.insert(qsizetype(pick(size + 1)), char(ARandom() & 0xFF));
      break;
    case 2: // insert a token that parsers care about
    {
      const char *token = interesting[pick(std::size(interesting))];
      out.insert(qsizetype(pick(size + 1)), QByteArray(token, *token ? qsizetype(std::strlen(token)) : 1));
      break;
    }
    case 3: // truncate
      out.truncate(qsizetype(pick(size + 1)));
      break;
    case 4: // remove a run
      if (size)
        out.remove(qsizetype(pick(size)), qsizetype(1 + pick(8)));
      break;
    default: // splice in part of another seed
    {
      const QByteArray &other = ASeeds[pick(ASeeds.size())];
      const qsizetype from = qsizetype(pick(std::size_t(other.size()) + 1));
      out.insert(qsizetype(pick(size + 1)), other.mid(from, qsizetype(pick(32))));
      break;
    }
    }
  }
  return out;
}
} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <seed folder> [mutations]\n", argv[0]);
    return 2;
  }
  LLVMFuzzerInitialize(&argc, &argv);
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  const int mutations = argc > 2 ? std::atoi(argv[2]) : 2000;

  std::vector<QByteArray> seeds;
  for (const QString &name : folder.entryList(QDir::Files, QDir::Name)) {
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "cannot read seed %s\n", qPrintable(file.fileName()));
      return 2;
    }
    seeds.push_back(file.readAll());
  }
  if (seeds.empty()) {
    std::fprintf(stderr, "no seeds in %s\n", argv[1]);
    return 2;
  }
  RunOne(QByteArray());
  for (const QByteArray &seed : seeds)
    RunOne(seed);
  std::mt19937 random(20261214u);
  for (int i = 0; i < mutations; ++i)
    RunOne(Mutate(random, seeds));
  std::printf("%zu seeds and %d mutations ran\n", seeds.size(), mutations);
  return 0;
}
