// zvmasm: a bytecode assembler for the engine's module virtual machine.
//
// It turns a readable listing into a ".zvm" image and a symbol map. It shares no
// code with the engine's loader on purpose, so the two cross-check each other.
//
// Listing syntax (one statement per line; ';' or "//" starts a comment):
//
//   .format 1|2          header with eight fields (magic 0x12721444) or nine
//                        fields with a jump-target table (0x12721445, default)
//   .stack N             program-stack room appended to bss (default 65536)
//   .code / .data / .lit / .bss
//                        switch section; code is the default
//   name:                label: an instruction number in code, an address elsewhere
//   proc name FRAME      label + "enter FRAME"; "endproc" and "ret" emit "leave FRAME"
//   <opcode> [expr]      one instruction, named as the opcode without its OP_ prefix
//                        in lower case (const, local, eq, load4, block_copy, ...;
//                        itof and ftoi for the conversions)
//   constf 1.5           const with the bit pattern of a float
//   call LABEL           const LABEL + call (plain "call" pops its target)
//   jump LABEL           const LABEL + jump
//   syscall N            const -1-N + call
//   .op N                a raw opcode byte counted as one instruction (no operand)
//   .bytes b, ...        raw bytes in the code, not counted as instructions
//   .word e, ...         32-bit words (data, lit or bss sections)
//   .byte e, ...         bytes (lit section)
//   .string "text"       bytes and a terminating NUL (lit); .ascii without the NUL
//   .space N             N zero bytes; .align N pads to a multiple of N
//   .jtrg e, ...         extra entries of the jump-target table
//   .header FIELD VALUE  overrides a header field after layout (magic,
//                        instructionCount, codeOffset, codeLength, dataOffset,
//                        dataLength, litLength, bssLength, jtrgLength)
//   .truncate N          cuts the written image to N bytes
//
// Expressions are a sum of terms: decimal or 0x numbers, 'c' characters and labels,
// joined with + and -. Code labels referenced from data words or by const join the
// jump-target table automatically (they may be reached through a computed jump).
#ifndef ZVMASM_H
#define ZVMASM_H

#include <cstdint>
#include <string>
#include <vector>

#define ZVMASM_MAGIC_VER1 0x12721444
#define ZVMASM_MAGIC_VER2 0x12721445
#define ZVMASM_DEFAULT_STACK 65536

struct zvmasmOutput_t {
  std::vector<uint8_t> image;  // the ".zvm" file
  std::string map;             // the symbol map: "segment value name" lines, hexadecimal
  int instructionCount = 0;
  int dataLength = 0, litLength = 0, bssLength = 0;
};

// Assembles a listing. On failure returns false and sets *error to "line N: reason".
bool Zvmasm_Assemble(const std::string &source, zvmasmOutput_t *out, std::string *error);

#endif
