// zvmasm command line: zvmasm input.asm output.zvm [output.map]
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "zvmasm.h"

// Buffered data may fail to reach the disk until the close, so the result of fclose counts too. It
// is called first in the test, which closes the file even after a short write.
static bool WriteFile(const char *path, const void *data, size_t size) {
  FILE *f = fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

int main(int argc, char **argv) {
  // Exit code 2 means wrong usage, 1 a failed read, assembly or write.
  if (argc < 3 || argc > 4) {
    fprintf(stderr, "usage: %s input.asm output.zvm [output.map]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    fprintf(stderr, "zvmasm: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  zvmasmOutput_t out;
  std::string error;
  if (!Zvmasm_Assemble(source, &out, &error)) {
    fprintf(stderr, "%s:%s\n", argv[1], error.c_str() + 4);  // "file:N: reason"
    return 1;
  }
  if (!WriteFile(argv[2], out.image.data(), out.image.size())) {
    fprintf(stderr, "zvmasm: cannot write %s\n", argv[2]);
    return 1;
  }
  // The image is already on disk here, so a failed map write leaves it in place.
  if (argc == 4 && !WriteFile(argv[3], out.map.data(), out.map.size())) {
    fprintf(stderr, "zvmasm: cannot write %s\n", argv[3]);
    return 1;
  }
  printf("%s: %d instructions, data %d, lit %d, bss %d\n", argv[2], out.instructionCount, out.dataLength,
         out.litLength, out.bssLength);
  return 0;
}
