// Fuzz entry: any bytes as a dBASE table, read to its end. A crash, a hang or a sanitizer
// report is a bug; a refused table is an expected outcome.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "database/legacy/Dbf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!stream) return 0;
  TDbf reader;
  if (!reader.OpenStream(stream)) return 0;
  size_t bytes = 0;
  for (int records = 0; records < 100000 && reader.Next(); ++records)
    for (const TDbfField& f : reader.Fields) bytes += f.Text.size() + (f.IsNull ? 0 : 1);
  return bytes == SIZE_MAX ? 1 : 0;
}
