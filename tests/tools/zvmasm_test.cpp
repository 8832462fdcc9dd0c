// The bytecode assembler's own output: header layout, jump-target table, symbol
// map, deliberate breakage and its error messages. (Its images running on the
// module host are the module host's tests.)
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zvmasm.h"

namespace {

// Copies the bytes because operands follow one-byte opcodes and so fall on odd offsets such as 37.
// The caller keeps offset + 4 within the image.
int32_t Word(const std::vector<uint8_t> &image, size_t offset) {
  int32_t v;
  memcpy(&v, image.data() + offset, 4);
  return v;
}

// A failure is recorded with the assembler's message, but the output is still returned and the
// test goes on.
zvmasmOutput_t Assemble(const std::string &listing) {
  zvmasmOutput_t out;
  std::string error;
  EXPECT_TRUE(Zvmasm_Assemble(listing, &out, &error)) << error;
  return out;
}

TEST(ZvmasmTest, LaysOutHeaderCodeDataLiteralsAndJumpTargets) {
  zvmasmOutput_t out = Assemble(
      "proc vmMain 16\n"
      "  const table\n  load4\n  jump\n"
      "there:\n  const 'A'\n"
      "endproc\n"
      ".data\ntable: .word there, -1\n"
      ".lit\ntext: .string \"hi\\n\"\n"
      ".bss\nbuf: .space 10\n"
      ".stack 100\n");
  const std::vector<uint8_t> &im = out.image;
  ASSERT_GE(im.size(), 36u);
  EXPECT_EQ(Word(im, 0), ZVMASM_MAGIC_VER2);
  // Instructions are counted here, while the code length below is in bytes: 5 for one with a
  // 4-byte operand, 1 for one without. The six take 22 bytes, so the code ends at 58 and the data
  // must start at a later multiple of 4.
  EXPECT_EQ(Word(im, 4), 6);             // enter, const, load4, jump, const, leave
  EXPECT_EQ(Word(im, 8), 36);            // code right after the header
  EXPECT_EQ(Word(im, 12), 5 + 5 + 1 + 1 + 5 + 5);
  const int dataOffset = Word(im, 16);
  EXPECT_EQ(dataOffset % 4, 0);
  EXPECT_EQ(Word(im, 20), 8);            // two words
  EXPECT_EQ(Word(im, 24), 4);            // "hi\n" and its NUL
  EXPECT_EQ(Word(im, 28), 10 + 100);     // bss and the program stack
  EXPECT_EQ(Word(im, 32), 4);            // one jump target: "there", named in the data
  EXPECT_EQ(im[36], 3);                  // enter 16
  EXPECT_EQ(Word(im, 37), 16);
  EXPECT_EQ(Word(im, 42), 0);            // const table: the data starts at address 0
  // Code labels are instruction numbers, not byte offsets: enter is 0, const 1, load4 2, jump 3,
  // and the const after the label 4.
  EXPECT_EQ(Word(im, dataOffset), 4);    // there = instruction 4
  EXPECT_EQ(Word(im, dataOffset + 4), -1);
  EXPECT_EQ(memcmp(im.data() + dataOffset + 8, "hi\n", 4), 0);
  // The table follows the 8 bytes of data and 4 of literals, hence dataOffset + 12.
  EXPECT_EQ(Word(im, dataOffset + 12), 4);  // the jump-target table
  EXPECT_EQ(im.size(), (size_t)dataOffset + 16);
  // Each line has a segment number, a hexadecimal address and a name. The data segments share one
  // address space: 8 bytes of data and 4 of literals put buf at 12, written c.
  EXPECT_EQ(out.map, "0 0 vmMain\n0 4 there\n1 0 table\n2 8 text\n3 c buf\n");
}

TEST(ZvmasmTest, PseudoInstructionsAndTheOlderFormat) {
  zvmasmOutput_t out = Assemble(".format 1\nsyscall 255\nconstf 1.5\ncall 0\n.op 77\n.bytes 1, 2\n");
  const std::vector<uint8_t> &im = out.image;
  EXPECT_EQ(Word(im, 0), ZVMASM_MAGIC_VER1);
  // The two raw bytes add to the code length but not to this count, which is why 20 bytes of code
  // hold 6 instructions.
  EXPECT_EQ(Word(im, 4), 6);  // const+call, const, const+call, the raw opcode
  EXPECT_EQ(Word(im, 8), 32);
  const uint8_t *code = im.data() + 32;
  EXPECT_EQ(code[0], 8);
  // A system call n is called at address -1 - n, so 255 becomes -256.
  EXPECT_EQ(Word(im, 33), -256);
  EXPECT_EQ(code[5], 5);
  float f = 1.5f;
  int32_t bits;
  memcpy(&bits, &f, 4);
  // The first const and call take 6 bytes and the second const's opcode one more, so its operand
  // is at 7. The float is stored as its bit pattern, not converted to an integer.
  EXPECT_EQ(Word(im, 32 + 7), bits);
  EXPECT_EQ(code[16], 5);
  EXPECT_EQ(code[17], 77);
  EXPECT_EQ(code[18], 1);
  EXPECT_EQ(code[19], 2);
  EXPECT_EQ(Word(im, 12), 20);
}

TEST(ZvmasmTest, BrokenImagesOnRequest) {
  // The cut at 34 falls inside the 36-byte header, so only fields before it can be read back.
  zvmasmOutput_t out = Assemble("nop\n.header codeLength 999\n.header magic 0x1234\n.jtrg 99\n.truncate 34\n");
  ASSERT_EQ(out.image.size(), 34u);
  EXPECT_EQ(Word(out.image, 0), 0x1234);
  EXPECT_EQ(Word(out.image, 12), 999);
  // Assembled again without the cut, to reach the table. With no data or literals it starts at the
  // data offset, and it keeps target 99 although the code has one instruction.
  out = Assemble("nop\n.jtrg 99\n");
  EXPECT_EQ(Word(out.image, 32), 4);
  EXPECT_EQ(Word(out.image, (size_t)Word(out.image, 16)), 99);
}

TEST(ZvmasmTest, ErrorsNameTheLine) {
  struct {
    const char *listing;
    const char *error;
  } cases[] = {
      {"nop\nfrob 3\n", "line 2: unknown instruction 'frob'"},
      {"const nowhere\n", "line 1: unknown label 'nowhere'"},
      {"a:\na:\n", "line 2: label 'a' defined twice"},
      {"const\n", "line 1: missing operand"},
      {"add 3\n", "line 1: unexpected operand '3'"},
      {"arg 300\n", "line 1: value 300 does not fit a byte"},
      {".word 1\n", "line 1: .word in .code"},
      {".bss\n.word 1\n", "line 2: initialised data in .bss"},
      {".data\nconst 1\n", "line 2: instruction outside .code"},
      {"proc f 8\n", "line 2: missing endproc"},
      {"ret\n", "line 1: ret outside a proc"},
      {".space x\n", "line 1: .space in .code"},
      {".data\n.space x\n", "line 2: label 'x' not allowed here"},
      {".format 3\n", "line 1: .format takes 1 or 2"},
      {".header size 4\n", "line 1: unknown header field 'size'"},
      {".lit\n.string abc\n", "line 2: expected a quoted string"},
      {"constf one\n", "line 1: bad float 'one'"},
  };
  for (const auto &c : cases) {
    zvmasmOutput_t out;
    std::string error;
    EXPECT_FALSE(Zvmasm_Assemble(c.listing, &out, &error)) << c.listing;
    EXPECT_EQ(error, c.error) << c.listing;
  }
}

}  // namespace
