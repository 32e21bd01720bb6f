/*
 * Reads a request body chunk by chunk through httplib's content reader and sorts the bytes into
 * text fields, file parts or plain text. For a multipart body the first callback opens a part and
 * the second fills it, both steering by the shared pointers file and text. Past a limit the
 * callbacks still return true: a flag is set and bytes are dropped while reading goes on. TBody
 * owns the stored files and deletes them when it is destroyed.
 */
#include "DevBody.h"

#include "DevStore.h"

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;

namespace BrioDev {

namespace {
constexpr std::size_t MaxParts = 64; // parts of one multipart body
}

TBody::~TBody() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  for (const TBodyFile &f : Files)
    if (!f.Path.empty())
      fs::remove(f.Path, ec);
}

void ReadBody(const httplib::Request &AReq, httplib::Response &ARes, const httplib::ContentReader &AReader,
              const TBodyLimits &ALimits, TBody &AOut) {
  const std::size_t textCap = ALimits.TextCap;
  const fs::path &storeDir = ALimits.StoreDir;
  const std::size_t headCap = ALimits.HeadCap;
  bool ok = false;
  if (AReq.is_multipart_form_data()) {
    std::ofstream out;
    TBodyFile *file = nullptr;
    std::string *text = nullptr;
    std::size_t inMemory = 0;
    std::size_t parts = 0;
    // The last bytes reach the disk at the flush: a full disk shows there.
    auto finishFile = [&] {
      if (!out.is_open())
        return;
      out.flush();
      if (!out)
        AOut.WriteFailed = true;
      out.close();
    };
    ok = AReader(
        [&](const httplib::MultipartFormData &APart) {
          // The previous part ends here: out is shared by the parts, and file and text would
          // dangle once the vectors below grow.
          finishFile();
          file = nullptr;
          text = nullptr;
          // Parts are counted and their names charged to the cap, so a body
          // of countless tiny parts cannot fill memory (or the disk with
          // staging files) either.
          inMemory += APart.name.size() + APart.filename.size() + APart.content_type.size();
          if (++parts > MaxParts || inMemory > textCap) {
            if (!AOut.TooLarge)
              AOut.TooLargeMessage = "the form has too many parts";
            AOut.TooLarge = true;
            return true;
          }
          if (APart.filename.empty()) {
            AOut.Fields.emplace_back(APart.name, std::string());
            text = &AOut.Fields.back().second;
            return true;
          }
          AOut.Files.push_back({APart.name, APart.filename, APart.content_type, {}, 0, {}});
          file = &AOut.Files.back();
          if (!storeDir.empty() && !AOut.TooLarge && !AOut.WriteFailed) {
            file->Path = storeDir / ("upload-" + RandomAlnum(16) + ".zip");
            out.open(file->Path, std::ios::binary | std::ios::trunc);
            if (!out)
              AOut.WriteFailed = true;
          }
          return true;
        },
        [&](const char *AData, std::size_t ALength) {
          AOut.Size += ALength;
          // After a part was refused above, both pointers are null and its bytes count towards
          // AOut.Size alone.
          if (file) {
            file->Size += ALength;
            if (file->Head.size() < headCap)
              file->Head.append(AData, std::min(ALength, headCap - file->Head.size()));
            // A stored part answers to FileCap; one that is not stored charges its full length to
            // the text cap, though only Head is kept.
            if (!storeDir.empty()) {
              if (file->Size > ALimits.FileCap) {
                // The cut-off file keeps its Path, so ~TBody removes it.
                AOut.TooLarge = true;
                out.close();
              } else if (out.is_open()) {
                out.write(AData, static_cast<std::streamsize>(ALength));
                if (!out) {
                  AOut.WriteFailed = true;
                  out.close();
                }
              }
            } else if ((inMemory += ALength) > textCap) {
              AOut.TooLarge = true;
            }
          } else if (text) {
            if ((inMemory += ALength) > textCap)
              AOut.TooLarge = true;
            else
              text->append(AData, ALength);
          }
          return true;
        });
    finishFile();
  } else {
    ok = AReader([&](const char *AData, std::size_t ALength) {
      AOut.Size += ALength;
      // Once a chunk was dropped, later ones must stay out even if they fit, or Text would have a
      // hole: with a cap of 10, chunks of 8, 5 and 2 bytes leave just the first 8.
      if (AOut.Text.size() + ALength > textCap)
        AOut.TooLarge = true;
      else if (!AOut.TooLarge)
        AOut.Text.append(AData, ALength);
      return true;
    });
  }
  if (!ok && ARes.status == 413)
    AOut.TooLarge = true;
  AOut.Complete = ok;
  // The reply is ours to give, whatever the library set while reading.
  ARes.status = -1;
}

} // namespace BrioDev
