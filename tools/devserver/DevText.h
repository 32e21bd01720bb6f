// Small text, file and clock helpers that the units of the stand-in share.
#pragma once

#include "DevServer.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace BrioDev {

std::string LowerAscii(std::string AText);
// "a=1&b=x%20y" into decoded pairs, in order ("+" is a space).
TPairs ParseUrlEncoded(const std::string &AText);
// The value of the first pair of that name; empty when there is none.
std::string Lookup(const TPairs &APairs, const std::string &AName, bool ACaseless = false);
bool Contains(const TPairs &APairs, const std::string &AName, bool ACaseless = false);
// "2 MB" for whole megabytes, "1000 bytes" otherwise.
std::string HumanSize(std::uint64_t ABytes);
// Paths cross the stand-in's interfaces as UTF-8 text. A plain std::string
// given to std::filesystem is read in the system's code page on Windows, which
// garbles any folder named in another script (a Chinese user name, say).
std::filesystem::path PathFromUtf8(std::string_view AText);
std::string Utf8FromPath(const std::filesystem::path &APath);
std::string ReadFile(const std::filesystem::path &APath);
// The content type a file is served with, by its extension.
std::string ContentTypeOf(const std::filesystem::path &APath);
// Seconds since the epoch, by the options' clock when they have one.
std::int64_t ClockNow(const TDevServerOptions &AOptions);

} // namespace BrioDev
