// What the bytecode fuzz targets share: the image they hand the loader from
// memory, and raw programs built straight from an input.
#ifndef FUZZ_VM_FUZZ_IMAGES_H
#define FUZZ_VM_FUZZ_IMAGES_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/vm.h"

// The image every "vm/*.zvm" read returns, as a NUL-terminated copy like the file
// system's reads.
static std::vector<uint8_t> fuzzImage;

static int Fuzz_ReadImage(const char *, void **buffer, bool) {
  char *copy = (char *)malloc(fuzzImage.size() + 1);
  memcpy(copy, fuzzImage.data(), fuzzImage.size());
  copy[fuzzImage.size()] = '\0';
  *buffer = copy;
  return (int)fuzzImage.size();
}

static void Fuzz_FreeImage(void *buffer) { free(buffer); }

static void Fuzz_PutWord(std::vector<uint8_t> *out, uint32_t v) {
  for (int i = 0; i < 4; i++) out->push_back((uint8_t)(v >> (8 * i)));
}

static uint64_t Fuzz_Checksum(const void *p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; i++) h = (h ^ ((const uint8_t *)p)[i]) * 1099511628211ull;
  return h;
}

static bool Fuzz_OperandIsWord(int op) {
  return op == 3 || op == 4 || op == 8 || op == 9 || (op >= 11 && op <= 26) || op == 34;
}

// Input: a data length byte, that many data bytes, then instructions of one opcode
// byte and four operand bytes each. Static targets (branches, constants before a
// jump or a call) are brought into range, so most programs get past decoding; the
// image's jump-target table names the instruction of the first data byte.
static void Fuzz_BuildRawImage(const uint8_t *data, size_t size) {
  size_t dataLength = size ? (data[0] & 0x3c) : 0;
  if (dataLength > size - (size ? 1 : 0)) dataLength = 0;
  const uint8_t *init = data + 1;
  const uint8_t *ins = data + 1 + dataLength;
  size_t left = size > 1 + dataLength ? size - 1 - dataLength : 0;
  int count = (int)(left / 5);
  if (count < 1) count = 1;

  std::vector<uint8_t> code;
  for (int i = 0; i < count; i++) {
    const uint8_t *p = ins + 5 * i;
    int op = left >= 5 ? p[0] % 60 : 0;
    uint32_t operand = left >= 5 ? (uint32_t)p[1] | (uint32_t)p[2] << 8 | (uint32_t)p[3] << 16 | (uint32_t)p[4] << 24 : 0;
    if (op == 1) op = 0;
    const int next = i + 1 < count ? ins[5 * (i + 1)] % 60 : 0;
    if ((op >= 11 && op <= 26) || (op == 8 && (next == 5 || next == 10))) operand %= (uint32_t)count;
    if (op == 3 || op == 4) operand &= 0xff;  // frames of a plausible size
    code.push_back((uint8_t)op);
    if (Fuzz_OperandIsWord(op)) Fuzz_PutWord(&code, operand);
    else if (op == 33) code.push_back((uint8_t)operand);
  }

  fuzzImage.clear();
  const uint32_t header[9] = {0x12721445, (uint32_t)count, 36, (uint32_t)code.size(), (uint32_t)(36 + code.size()),
                              (uint32_t)dataLength, 0, 65536, 4};
  for (uint32_t v : header) Fuzz_PutWord(&fuzzImage, v);
  fuzzImage.insert(fuzzImage.end(), code.begin(), code.end());
  fuzzImage.insert(fuzzImage.end(), init, init + dataLength);
  Fuzz_PutWord(&fuzzImage, dataLength ? init[0] % (uint32_t)count : 0);
}

#endif
