// The bytecode assembler: parses a listing in one pass into sections with pending
// label references, then lays the sections out, resolves the references and writes
// the image and its symbol map.
#include "zvmasm.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace {

// Statement matches a lower-cased mnemonic against name, and operandSize decides whether
// EmitInstruction demands an operand or refuses one.
struct opcodeInfo_t {
  const char *name;
  int number;
  int operandSize;  // 0, 1 or 4 bytes
};

// The machine's opcodes with their encodings. 1 (reserved) is left out on purpose:
// an image that needs it uses ".op 1".
const opcodeInfo_t kOpcodes[] = {
    {"nop", 0, 0},     {"break", 2, 0},     {"enter", 3, 4},   {"leave", 4, 4},
    {"call", 5, 0},    {"push", 6, 0},      {"pop", 7, 0},     {"const", 8, 4},
    {"local", 9, 4},   {"jump", 10, 0},     {"eq", 11, 4},     {"ne", 12, 4},
    {"lti", 13, 4},    {"lei", 14, 4},      {"gti", 15, 4},    {"gei", 16, 4},
    {"ltu", 17, 4},    {"leu", 18, 4},      {"gtu", 19, 4},    {"geu", 20, 4},
    {"eqf", 21, 4},    {"nef", 22, 4},      {"ltf", 23, 4},    {"lef", 24, 4},
    {"gtf", 25, 4},    {"gef", 26, 4},      {"load1", 27, 0},  {"load2", 28, 0},
    {"load4", 29, 0},  {"store1", 30, 0},   {"store2", 31, 0}, {"store4", 32, 0},
    {"arg", 33, 1},    {"block_copy", 34, 4}, {"sext8", 35, 0}, {"sext16", 36, 0},
    {"negi", 37, 0},   {"add", 38, 0},      {"sub", 39, 0},    {"divi", 40, 0},
    {"divu", 41, 0},   {"remi", 42, 0},     {"remu", 43, 0},   {"muli", 44, 0},
    {"mulu", 45, 0},   {"band", 46, 0},     {"bor", 47, 0},    {"bxor", 48, 0},
    {"bnot", 49, 0},   {"lsh", 50, 0},      {"rshi", 51, 0},   {"rshu", 52, 0},
    {"negf", 53, 0},   {"addf", 54, 0},     {"subf", 55, 0},   {"divf", 56, 0},
    {"mulf", 57, 0},   {"itof", 58, 0},     {"ftoi", 59, 0},
};

// Opcodes that Statement emits itself for proc, ret, syscall, constf and calls or jumps with an
// operand. They must agree with the table above.
const int OPC_CONST = 8, OPC_CALL = 5, OPC_JUMP = 10, OPC_ENTER = 3, OPC_LEAVE = 4;

// The values index the section bytes and the base addresses, and they are written as the first
// column of the symbol map, so reordering them changes that output.
enum section_t { SEC_CODE, SEC_DATA, SEC_LIT, SEC_BSS, SEC_COUNT };

// The offset stays relative to its section because the bases are unknown until all sources lines
// are parsed; Evaluate adds the base.
struct label_t {
  section_t section;
  int64_t offset;  // instruction number in code, byte offset in its section otherwise
  int line;
};

// A reference to resolve once every label is known.
struct fixup_t {
  // The expression is kept as text and evaluated after layout, which is what lets code and data
  // name labels defined further down.
  section_t section;
  size_t offset;  // byte position inside the section's bytes
  int size;       // 1 or 4
  std::string expr;
  int line;
  bool isCodeOperand;  // the operand of an instruction (const adds jump targets)
  int opcode;
};

// State shared by the parse and the resolving step. During resolving, line is set back to the line
// of the reference at hand, so that Fail names the statement that caused the error.
struct assembler_t {
  std::vector<uint8_t> bytes[SEC_COUNT];
  int instructionCount = 0;
  std::map<std::string, label_t> labels;
  // Definition order for the symbol map, since the label map itself sorts by name.
  std::vector<std::string> labelOrder;
  std::vector<fixup_t> fixups;
  std::vector<std::pair<std::string, int>> extraTargets;  // .jtrg expressions
  // A set, so a label used many times gives one target and the targets come out in ascending
  // order.
  std::set<int> jumpTargets;
  std::map<std::string, int64_t> headerOverrides;
  // Negative means the image is not cut.
  int64_t truncate = -1;
  int format = 2;
  int64_t stack = ZVMASM_DEFAULT_STACK;
  section_t section = SEC_CODE;
  bool inProc = false;
  int64_t frameSize = 0;
  int line = 0;
  std::string error;
};

// Keeps the first error, so a caller may add its own general message after a failed evaluation
// without hiding the precise one. The false result lets callers fail in one return statement.
bool Fail(assembler_t *as, const std::string &what) {
  if (as->error.empty()) as->error = "line " + std::to_string(as->line) + ": " + what;
  return false;
}

std::string Trim(const std::string &s) {
  size_t b = 0, e = s.size();
  while (b < e && isspace(static_cast<unsigned char>(s[b]))) b++;
  while (e > b && isspace(static_cast<unsigned char>(s[e - 1]))) e--;
  return s.substr(b, e - b);
}

// Removes a trailing comment, leaving quoted text alone.
std::string StripComment(const std::string &s) {
  bool quoted = false;
  char quote = 0;
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (quoted) {
      // Skips the escaped character, so \" does not end the string and a later ; is still text.
      if (c == '\\') i++;
      else if (c == quote) quoted = false;
      continue;
    }
    if (c == '"' || c == '\'') {
      quoted = true;
      quote = c;
    } else if (c == ';' || (c == '/' && i + 1 < s.size() && s[i + 1] == '/')) {
      return s.substr(0, i);
    }
  }
  return s;
}

bool IsIdentStart(char c) { return isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Base 0 reads 0x as hexadecimal and a leading 0 as octal: 010 is 8 and 08 is refused. Empty text
// needs its own test, because strtoll would take it as 0 without an error.
bool ParseNumber(const std::string &text, int64_t *value) {
  if (text.empty()) return false;
  errno = 0;
  char *end = nullptr;
  long long v = strtoll(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0') {
    // Values such as 0xffffffff still fit when read unsigned.
    errno = 0;
    // Serves values above INT64_MAX, which wrap on the cast: 0xffffffffffffffff becomes -1. The
    // minus test is needed because strtoull accepts a sign and negates the result.
    unsigned long long u = strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || text[0] == '-') return false;
    v = static_cast<long long>(u);
  }
  *value = v;
  return true;
}

// Splits "a, b, c" at top-level commas (strings and characters kept whole).
std::vector<std::string> SplitArgs(const std::string &s) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  char quote = 0;
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (quoted) {
      cur += c;
      // The backslash stays in the piece, since DecodeEscape interprets it later; here it just
      // keeps an escaped quote from ending the text.
      if (c == '\\' && i + 1 < s.size()) cur += s[++i];
      else if (c == quote) quoted = false;
      continue;
    }
    if (c == '"' || c == '\'') {
      quoted = true;
      quote = c;
      cur += c;
    } else if (c == ',') {
      out.push_back(Trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  // Blank text gives no arguments, while "1," gives "1" and an empty piece that later fails as a
  // missing operand.
  if (!Trim(cur).empty() || !out.empty()) out.push_back(Trim(cur));
  return out;
}

// Reads one character or escape at *i, which must be inside s, and moves *i past it so that
// callers can loop.
bool DecodeEscape(const std::string &s, size_t *i, int *out) {
  char c = s[*i];
  if (c != '\\') {
    *out = static_cast<unsigned char>(c);
    (*i)++;
    return true;
  }
  if (*i + 1 >= s.size()) return false;
  char e = s[*i + 1];
  *i += 2;
  switch (e) {
    case 'n': *out = '\n'; return true;
    case 't': *out = '\t'; return true;
    case 'r': *out = '\r'; return true;
    case '0': *out = 0; return true;
    case '\\': *out = '\\'; return true;
    case '"': *out = '"'; return true;
    case '\'': *out = '\''; return true;
    case 'x': {
      int v = 0, digits = 0;
      // Stops after two digits: \x41B is the byte 0x41 followed by the letter B.
      while (*i < s.size() && digits < 2 && isxdigit(static_cast<unsigned char>(s[*i]))) {
        char h = s[(*i)++];
        v = v * 16 + (isdigit(static_cast<unsigned char>(h)) ? h - '0' : (tolower(h) - 'a' + 10));
        digits++;
      }
      if (digits == 0) return false;
      *out = v;
      return true;
    }
    default: return false;
  }
}

// Evaluates an expression. Labels are only known after layout: directives that
// shape the layout pass no bases and may use none.
bool Evaluate(assembler_t *as, const std::string &text, const int64_t *bases, int64_t *value,
              std::vector<int> *codeLabels) {
  // Adds signed terms from left to right, with no other operators or parentheses. expectTerm
  // alternates between wanting a term and wanting a sign: "-4 + 'A' - 1" gives -4 + 65 - 1 = 60.
  std::string s = Trim(text);
  if (s.empty()) return Fail(as, "missing operand");
  int64_t total = 0;
  size_t i = 0;
  int sign = 1;
  bool expectTerm = true;
  while (i < s.size()) {
    char c = s[i];
    if (isspace(static_cast<unsigned char>(c))) {
      i++;
      continue;
    }
    if (!expectTerm) {
      if (c == '+' || c == '-') {
        sign = c == '-' ? -1 : 1;
        expectTerm = true;
        i++;
        continue;
      }
      return Fail(as, "bad expression '" + s + "'");
    }
    if (c == '-' || c == '+') {
      // Signs before a term combine: in "5 - -3" the first minus sets sign to -1 and the second
      // turns it back to 1, giving 8.
      if (c == '-') sign = -sign;
      i++;
      continue;
    }
    int64_t term = 0;
    if (c == '\'') {
      size_t j = i + 1;
      int ch = 0;
      if (j >= s.size() || !DecodeEscape(s, &j, &ch) || j >= s.size() || s[j] != '\'')
        return Fail(as, "bad character constant in '" + s + "'");
      term = ch;
      i = j + 1;
    } else if (isdigit(static_cast<unsigned char>(c))) {
      // Takes letters along with digits, so 0x1F is one token and 12ab is reported as a bad
      // number.
      size_t j = i;
      while (j < s.size() && isalnum(static_cast<unsigned char>(s[j]))) j++;
      if (!ParseNumber(s.substr(i, j - i), &term)) return Fail(as, "bad number '" + s.substr(i, j - i) + "'");
      i = j;
    } else if (IsIdentStart(c)) {
      size_t j = i;
      while (j < s.size() && IsIdentChar(s[j])) j++;
      std::string name = s.substr(i, j - i);
      auto it = as->labels.find(name);
      // Tested before the unknown-label case, so a label is refused here even when it is already
      // defined.
      if (!bases) return Fail(as, "label '" + name + "' not allowed here");
      if (it == as->labels.end()) return Fail(as, "unknown label '" + name + "'");
      // A code label gives an instruction number and the others a data address. With 8 bytes of
      // data, a .lit label at offset 4 evaluates to 12.
      term = bases[it->second.section] + it->second.offset;
      // Reported separately from the value, because the caller decides whether this use makes the
      // label a jump target.
      if (it->second.section == SEC_CODE && codeLabels) codeLabels->push_back(static_cast<int>(term));
      i = j;
    } else {
      return Fail(as, "bad expression '" + s + "'");
    }
    total += sign * term;
    sign = 1;
    expectTerm = false;
  }
  // Still wanting a term at the end means the text stopped after a sign, as in "5 +".
  if (expectTerm) return Fail(as, "bad expression '" + s + "'");
  *value = total;
  return true;
}

// Evaluates an expression that may use no labels (directive arguments).
bool EvaluateConstant(assembler_t *as, const std::string &text, int64_t *value) {
  return Evaluate(as, text, nullptr, value, nullptr);
}

// Writes the low byte first; a negative value keeps its two's complement bytes, so -1 in 4 bytes
// is ff ff ff ff.
void Put(std::vector<uint8_t> *out, int64_t value, int size) {
  for (int i = 0; i < size; i++) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Emits the opcode and zeroes in place of its operand, leaving the value to the fixup. Bytes
// pushed before a failed check do no harm, as the failure ends the assembly.
bool EmitInstruction(assembler_t *as, int opcode, int operandSize, const std::string &operand) {
  if (as->section != SEC_CODE) return Fail(as, "instruction outside .code");
  std::vector<uint8_t> &code = as->bytes[SEC_CODE];
  code.push_back(static_cast<uint8_t>(opcode));
  if (operandSize > 0) {
    if (Trim(operand).empty()) return Fail(as, "missing operand");
    // Must be built before Put grows the code, since code.size() is now the position of the first
    // operand byte.
    fixup_t f{SEC_CODE, code.size(), operandSize, operand, as->line, true, opcode};
    as->fixups.push_back(f);
    Put(&code, 0, operandSize);
  } else if (!Trim(operand).empty()) {
    return Fail(as, "unexpected operand '" + Trim(operand) + "'");
  }
  as->instructionCount++;
  return true;
}

bool DefineLabel(assembler_t *as, const std::string &name) {
  if (as->labels.count(name)) return Fail(as, "label '" + name + "' defined twice");
  // Code positions count instructions, not bytes: a label after "const 1" and "call" is 2,
  // although 6 bytes precede it.
  int64_t offset = as->section == SEC_CODE ? as->instructionCount
                                           : static_cast<int64_t>(as->bytes[as->section].size());
  as->labels[name] = label_t{as->section, offset, as->line};
  as->labelOrder.push_back(name);
  return true;
}

bool ParseStringLiteral(assembler_t *as, const std::string &arg, std::vector<uint8_t> *out) {
  std::string s = Trim(arg);
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return Fail(as, "expected a quoted string");
  size_t i = 1;
  // Stops before the closing quote. The bytes go straight into the caller's section, with no
  // terminator.
  while (i < s.size() - 1) {
    int ch = 0;
    if (!DecodeEscape(s, &i, &ch)) return Fail(as, "bad escape in string");
    out->push_back(static_cast<uint8_t>(ch));
  }
  return true;
}

bool Directive(assembler_t *as, const std::string &name, const std::string &rest) {
  // Bound to the section current at entry; the section directives below return at once, so this
  // reference is not used after a switch.
  std::vector<uint8_t> &sec = as->bytes[as->section];
  if (name == ".code" || name == ".data" || name == ".lit" || name == ".bss") {
    if (!Trim(rest).empty()) return Fail(as, "unexpected text after " + name);
    as->section = name == ".code" ? SEC_CODE : name == ".data" ? SEC_DATA : name == ".lit" ? SEC_LIT : SEC_BSS;
    return true;
  }
  if (name == ".format") {
    int64_t v;
    if (!EvaluateConstant(as, rest, &v) || (v != 1 && v != 2)) return Fail(as, ".format takes 1 or 2");
    as->format = static_cast<int>(v);
    return true;
  }
  if (name == ".stack") {
    int64_t v;
    if (!EvaluateConstant(as, rest, &v) || v < 0 || v > (1 << 30)) return Fail(as, "bad .stack size");
    // Replaces the default size. Layout adds it to the .bss length, so it takes no bytes in the
    // image.
    as->stack = v;
    return true;
  }
  if (name == ".header") {
    std::string r = Trim(rest);
    size_t sp = r.find_first_of(" \t");
    if (sp == std::string::npos) return Fail(as, ".header takes a field and a value");
    std::string field = r.substr(0, sp);
    static const char *const fields[] = {"magic", "instructionCount", "codeOffset", "codeLength", "dataOffset",
                                         "dataLength", "litLength", "bssLength", "jtrgLength"};
    if (std::find_if(std::begin(fields), std::end(fields), [&](const char *f) { return field == f; }) ==
        std::end(fields))
      return Fail(as, "unknown header field '" + field + "'");
    int64_t v;
    if (!EvaluateConstant(as, r.substr(sp), &v)) return false;
    // Applied after the real header values are computed, so a listing can state a field that
    // differs from the layout. The last override of a field wins.
    as->headerOverrides[field] = v;
    return true;
  }
  if (name == ".truncate") {
    int64_t v;
    if (!EvaluateConstant(as, rest, &v) || v < 0) return Fail(as, "bad .truncate length");
    as->truncate = v;
    return true;
  }
  if (name == ".op") {
    int64_t v;
    if (!EvaluateConstant(as, rest, &v) || v < 0 || v > 255) return Fail(as, ".op takes a byte");
    // Counts as one instruction but takes no operand, even for an opcode that has one; .bytes can
    // supply it, as in ".op 8" followed by ".bytes 1, 0, 0, 0".
    return EmitInstruction(as, static_cast<int>(v), 0, "");
  }
  if (name == ".bytes" || name == ".byte") {
    if (name == ".byte" && as->section == SEC_CODE) return Fail(as, ".byte in .code (use .bytes)");
    if (name == ".bytes" && as->section != SEC_CODE) return Fail(as, ".bytes outside .code");
    if (as->section == SEC_BSS) return Fail(as, "initialised data in .bss");
    for (const std::string &a : SplitArgs(rest)) {
      // Raw code bytes are written at once, so they can name no labels, and they do not advance
      // the instruction count that code labels use.
      if (as->section == SEC_CODE) {
        int64_t v;
        if (!EvaluateConstant(as, a, &v)) return false;
        sec.push_back(static_cast<uint8_t>(v));
      } else {
        // Goes through a fixup, so the value may use labels defined later and has its range
        // checked when resolved.
        as->fixups.push_back(fixup_t{as->section, sec.size(), 1, a, as->line, false, 0});
        sec.push_back(0);
      }
    }
    return true;
  }
  if (name == ".word") {
    if (as->section == SEC_CODE) return Fail(as, ".word in .code");
    if (as->section == SEC_BSS) return Fail(as, "initialised data in .bss");
    for (const std::string &a : SplitArgs(rest)) {
      as->fixups.push_back(fixup_t{as->section, sec.size(), 4, a, as->line, false, 0});
      Put(&sec, 0, 4);
    }
    return true;
  }
  if (name == ".string" || name == ".ascii") {
    if (as->section != SEC_LIT && as->section != SEC_DATA) return Fail(as, name + " outside .lit or .data");
    if (!ParseStringLiteral(as, rest, &sec)) return false;
    // This terminator is the one difference between .string and .ascii.
    if (name == ".string") sec.push_back(0);
    return true;
  }
  if (name == ".space" || name == ".align") {
    if (as->section == SEC_CODE) return Fail(as, name + " in .code");
    int64_t v;
    if (!EvaluateConstant(as, rest, &v) || v < 0 || v > (1 << 30)) return Fail(as, "bad " + name + " size");
    // Sizes count from the section's own start, and .align 0 does nothing. Layout puts .lit and
    // .bss on multiples of 4, so a larger alignment is certain to hold as an address just in
    // .data, whose base is 0.
    if (name == ".space") {
      sec.resize(sec.size() + static_cast<size_t>(v), 0);
    } else if (v > 0) {
      while (sec.size() % static_cast<size_t>(v)) sec.push_back(0);
    }
    if (sec.size() > (1u << 30)) return Fail(as, "section too large");
    return true;
  }
  if (name == ".jtrg") {
    // Kept as text with its line, so a target may name a label defined later.
    for (const std::string &a : SplitArgs(rest)) as->extraTargets.emplace_back(a, as->line);
    return true;
  }
  return Fail(as, "unknown directive " + name);
}

bool Statement(assembler_t *as, const std::string &text) {
  std::string s = Trim(text);
  if (s.empty()) return true;

  // Leading labels.
  while (true) {
    size_t j = 0;
    // s is not empty here: blank text returned above, and the loop returns when nothing follows a
    // label. Several labels may precede one statement, as in "a: b: nop".
    if (!IsIdentStart(s[0])) break;
    while (j < s.size() && IsIdentChar(s[j])) j++;
    if (j < s.size() && s[j] == ':') {
      if (!DefineLabel(as, s.substr(0, j))) return false;
      s = Trim(s.substr(j + 1));
      if (s.empty()) return true;
    } else {
      break;
    }
  }

  size_t sp = s.find_first_of(" \t");
  std::string word = s.substr(0, sp);
  std::string rest = sp == std::string::npos ? "" : s.substr(sp + 1);
  std::string lower = word;
  // Mnemonics and directives ignore case; labels were taken from the text before this and keep
  // theirs.
  for (char &c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));

  if (word[0] == '.') return Directive(as, lower, rest);

  if (lower == "proc") {
    if (as->inProc) return Fail(as, "proc inside a proc");
    std::string r = Trim(rest);
    size_t sp2 = r.find_first_of(" \t");
    std::string name = r.substr(0, sp2);
    if (name.empty() || !IsIdentStart(name[0])) return Fail(as, "proc needs a name");
    int64_t frame = 0;
    if (sp2 != std::string::npos && !EvaluateConstant(as, r.substr(sp2), &frame)) return false;
    // Checked before the label is defined, so that the name gets the instruction number of the
    // enter emitted below.
    if (as->section != SEC_CODE) return Fail(as, "proc outside .code");
    if (!DefineLabel(as, name)) return false;
    as->inProc = true;
    as->frameSize = frame;
    return EmitInstruction(as, OPC_ENTER, 4, std::to_string(frame));
  }
  if (lower == "endproc" || lower == "ret") {
    if (!as->inProc) return Fail(as, lower + " outside a proc");
    if (!Trim(rest).empty()) return Fail(as, "unexpected operand after " + lower);
    if (lower == "endproc") as->inProc = false;
    // Both emit a leave with the frame size given to enter, which must match. ret leaves the proc
    // open for more code, while endproc closes it and emits its leave even directly after a ret.
    return EmitInstruction(as, OPC_LEAVE, 4, std::to_string(as->frameSize));
  }
  if (lower == "syscall") {
    int64_t n;
    if (!EvaluateConstant(as, rest, &n)) return false;
    // System calls are calls to negative addresses: number 0 becomes -1 and 257 becomes -258. The
    // statement counts as two instructions.
    return EmitInstruction(as, OPC_CONST, 4, std::to_string(-1 - n)) && EmitInstruction(as, OPC_CALL, 0, "");
  }
  if (lower == "constf") {
    std::string r = Trim(rest);
    char *end = nullptr;
    float f = strtof(r.c_str(), &end);
    if (r.empty() || *end != '\0') return Fail(as, "bad float '" + r + "'");
    uint32_t bits;
    memcpy(&bits, &f, 4);
    // The float's bit pattern travels as an unsigned decimal number through the usual operand
    // path: 1.0 becomes 1065353216, which is 0x3f800000.
    return EmitInstruction(as, OPC_CONST, 4, std::to_string(bits));
  }
  // "call f" expands to "const f" and "call", and the const makes f a jump target. This must
  // precede the table search, where both opcodes refuse an operand; without one they fall through
  // to it and use the address already on the stack.
  if ((lower == "call" || lower == "jump") && !Trim(rest).empty()) {
    return EmitInstruction(as, OPC_CONST, 4, rest) &&
           EmitInstruction(as, lower == "call" ? OPC_CALL : OPC_JUMP, 0, "");
  }
  for (const opcodeInfo_t &op : kOpcodes) {
    if (lower == op.name) return EmitInstruction(as, op.number, op.operandSize, rest);
  }
  return Fail(as, "unknown instruction '" + word + "'");
}

// Overwrites bytes in place, low byte first, so the image must already hold the header space.
void PutHeaderWord(std::vector<uint8_t> *image, size_t offset, int64_t value) {
  for (int i = 0; i < 4; i++) (*image)[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

std::string Hex(int64_t v) {
  char buf[32];
  snprintf(buf, sizeof(buf), "%x", static_cast<unsigned>(static_cast<uint32_t>(v)));
  return buf;
}

}  // namespace

// On failure error gets a text that starts with the line number and out is left untouched.
bool Zvmasm_Assemble(const std::string &source, zvmasmOutput_t *out, std::string *error) {
  assembler_t as;
  size_t pos = 0;
  // The <= also takes a last line without a newline. Text that ends in a newline gives one more
  // empty statement, which does nothing but count a line.
  while (pos <= source.size()) {
    size_t nl = source.find('\n', pos);
    if (nl == std::string::npos) nl = source.size();
    as.line++;
    if (!Statement(&as, StripComment(source.substr(pos, nl - pos)))) {
      *error = as.error;
      return false;
    }
    pos = nl + 1;
  }
  if (as.inProc) {
    *error = "line " + std::to_string(as.line) + ": missing endproc";
    return false;
  }

  // Layout: data, then literals, then bss with the program stack on top.
  std::vector<uint8_t> &data = as.bytes[SEC_DATA];
  // Both sections are padded to whole words before the bases are taken, and their lengths in the
  // header include the padding.
  std::vector<uint8_t> &lit = as.bytes[SEC_LIT];
  while (data.size() % 4) data.push_back(0);
  while (lit.size() % 4) lit.push_back(0);
  int64_t bss = static_cast<int64_t>(as.bytes[SEC_BSS].size()) + as.stack;
  // Code starts at 0 because its labels are instruction numbers. Data has its own address space
  // from 0: 6 bytes of data and 3 of literals pad to 8 and 4, so .lit starts at 8 and .bss at 12.
  const int64_t bases[SEC_COUNT] = {0, 0, static_cast<int64_t>(data.size()),
                                    static_cast<int64_t>(data.size() + lit.size())};

  for (const fixup_t &f : as.fixups) {
    as.line = f.line;
    std::vector<int> codeLabels;
    int64_t v;
    if (!Evaluate(&as, f.expr, bases, &v, &codeLabels)) {
      *error = as.error;
      return false;
    }
    // Accepts signed and unsigned spellings of a byte: -1 and 255 both store ff.
    if (f.size == 1 && (v < -128 || v > 255)) {
      *error = "line " + std::to_string(f.line) + ": value " + std::to_string(v) + " does not fit a byte";
      return false;
    }
    if (f.size == 4 && (v < INT32_MIN || v > UINT32_MAX)) {
      *error = "line " + std::to_string(f.line) + ": value " + std::to_string(v) + " does not fit a word";
      return false;
    }
    // A const or a data value can carry a code label to a computed jump, so the label is recorded
    // as a target. Labels in other operands, such as those of the conditional branches, are not.
    if (!f.isCodeOperand || f.opcode == OPC_CONST)
      for (int t : codeLabels) as.jumpTargets.insert(t);
    std::vector<uint8_t> &sec = as.bytes[f.section];
    for (int i = 0; i < f.size; i++) sec[f.offset + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  std::vector<int64_t> targets(as.jumpTargets.begin(), as.jumpTargets.end());
  // These follow the sorted targets in source order, and a repeated one is kept.
  for (const auto &t : as.extraTargets) {
    as.line = t.second;
    std::vector<int> unused;
    int64_t v;
    if (!Evaluate(&as, t.first, bases, &v, &unused)) {
      *error = as.error;
      return false;
    }
    targets.push_back(v);
  }
  // Format 1 has no target table. The .jtrg expressions were still evaluated, so a bad one fails
  // in either format.
  if (as.format == 1) targets.clear();

  const std::vector<uint8_t> &code = as.bytes[SEC_CODE];
  // Eight header words in format 1, nine in format 2, where the last is jtrgLength.
  size_t headerSize = as.format == 1 ? 32 : 36;
  std::vector<uint8_t> image(headerSize, 0);
  int64_t codeOffset = static_cast<int64_t>(headerSize);
  image.insert(image.end(), code.begin(), code.end());
  while (image.size() % 4) image.push_back(0);
  // Taken after the padding: a 36-byte header and 6 bytes of code end at 42, so data starts at 44
  // while codeLength stays 6.
  int64_t dataOffset = static_cast<int64_t>(image.size());
  image.insert(image.end(), data.begin(), data.end());
  image.insert(image.end(), lit.begin(), lit.end());
  // The targets follow the literals directly; .bss has no bytes in the image and is known by its
  // length alone.
  for (int64_t t : targets) Put(&image, t, 4);

  std::map<std::string, int64_t> header = {
      {"magic", as.format == 1 ? ZVMASM_MAGIC_VER1 : ZVMASM_MAGIC_VER2},
      {"instructionCount", as.instructionCount},
      {"codeOffset", codeOffset},
      {"codeLength", static_cast<int64_t>(code.size())},
      {"dataOffset", dataOffset},
      {"dataLength", static_cast<int64_t>(data.size())},
      {"litLength", static_cast<int64_t>(lit.size())},
      {"bssLength", bss},
      {"jtrgLength", static_cast<int64_t>(targets.size() * 4)},
  };
  for (const auto &o : as.headerOverrides) header[o.first] = o.second;
  const char *const order[] = {"magic", "instructionCount", "codeOffset", "codeLength", "dataOffset",
                               "dataLength", "litLength", "bssLength", "jtrgLength"};
  // For format 1 the loop stops after bssLength, which leaves out jtrgLength.
  for (size_t i = 0; i < headerSize / 4; i++) PutHeaderWord(&image, i * 4, header[order[i]]);
  // Cuts the finished image, header included; a length at or beyond its size changes nothing.
  if (as.truncate >= 0 && static_cast<size_t>(as.truncate) < image.size()) image.resize(as.truncate);

  std::string map;
  for (const std::string &name : as.labelOrder) {
    const label_t &l = as.labels[name];
    // A line holds the section number, the hexadecimal address and the name: a .lit label at
    // offset 4 after 8 bytes of data is written as "2 c name".
    map += std::to_string(static_cast<int>(l.section)) + " " + Hex(bases[l.section] + l.offset) + " " + name + "\n";
  }

  out->image = std::move(image);
  out->map = std::move(map);
  // The counts come from the real layout, so .header overrides do not alter them.
  out->instructionCount = as.instructionCount;
  out->dataLength = static_cast<int>(data.size());
  out->litLength = static_cast<int>(lit.size());
  out->bssLength = static_cast<int>(bss);
  return true;
}
