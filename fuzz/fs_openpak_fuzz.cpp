// Opens arbitrary files as pk3 archives and looks every member up again. Two input
// forms, chosen by the first byte:
//   even: the rest is a whole file;
//   odd:  the rest is a list of 3-byte patches {uint16 offset, byte value} applied
//         to a valid archive written with the zip API, so mutations reach the
//         central directory and the member headers instead of stopping at the
//         signature search.
// A null pack is the expected answer to a bad file; a crash or a sanitizer report
// is a fault.
#include <minizip/zip.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/files.h"
#include "fuzz_support.h"

static std::string TempPath(const char *tag) {
  const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(dir) + "/fs_openpak_fuzz_" + tag + "_" + std::to_string(getpid()) + ".pk3";
}

static std::vector<uint8_t> ReadAll(const std::string &path) {
  std::vector<uint8_t> bytes;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  fclose(f);
  return bytes;
}

static const std::vector<uint8_t> &BaseArchive() {
  static std::vector<uint8_t> bytes;
  if (bytes.empty()) {
    std::string path = TempPath("base");
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    const char *names[] = {"maps/a.bsp", "MAPS/A.BSP", "scripts/x.shader", "vm/game.zvm", "empty", "d/"};
    for (int i = 0; i < 6; i++) {
      zip_fileinfo info = {};
      zipOpenNewFileInZip(zip, names[i], &info, nullptr, 0, nullptr, 0, nullptr, i & 1 ? 0 : Z_DEFLATED,
                          Z_DEFAULT_COMPRESSION);
      std::string data(i == 4 ? 0 : 20 + 10 * i, (char)('a' + i));
      if (!data.empty()) zipWriteInFileInZip(zip, data.data(), (unsigned)data.size());
      zipCloseFileInZip(zip);
    }
    zipClose(zip, "comment");
    bytes = ReadAll(path);
    remove(path.c_str());
  }
  return bytes;
}

static int OneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> file;
  if (data[0] & 1) {
    file = BaseArchive();
    for (size_t i = 1; i + 3 <= size; i += 3) {
      size_t at = (size_t)(data[i] | data[i + 1] << 8);
      if (!file.empty()) file[at % file.size()] = data[i + 2];
    }
  } else {
    file.assign(data + 1, data + size);
  }

  static const std::string path = TempPath("input");
  static const bool removedAtExit = (atexit([] { remove(path.c_str()); }), true);
  (void)removedAtExit;
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (!file.empty()) fwrite(file.data(), 1, file.size(), f);
  fclose(f);

  pack_t *pak = FS_OpenPak("fuzz.pk3", path.c_str());
  if (pak) {
    for (int i = 0; i < pak->numfiles; i++)
      if (!FS_FindInPak(pak, pak->buildBuffer[i].name)) __builtin_trap();
    FS_FindInPak(pak, "maps\\a.bsp");
    FS_FreePak(pak);
  }
  return 0;
}

FUZZ_TARGET(OneInput)
