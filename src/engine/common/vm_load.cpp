// Bytecode images and symbol maps: header checks, the data segment, the jump-target
// table, the reload in place that VM_Restart uses, and the decoding of the code
// that both executors start from.
#include <cstring>

#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/memory.h"
#include "common/vm_local.h"

static vmFileRead_t vm_fileRead;
static vmFileFree_t vm_fileFree;

void VM_SetFileSource(vmFileRead_t read, vmFileFree_t release) {
  vm_fileRead = read;
  vm_fileFree = release;
}

int VM_ReadFile(const char *path, void **buffer, bool checked) {
  if (vm_fileRead) return vm_fileRead(path, buffer, checked);
  return checked ? FS_ReadFileChecked(path, buffer) : FS_ReadFile(path, buffer);
}

void VM_FreeFile(void *buffer) {
  if (!buffer) return;
  if (vm_fileFree) vm_fileFree(buffer);
  else FS_FreeFile(buffer);
}

static int32_t VM_ReadLittleLong(const byte *p) {
  return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

// The smallest power of two that holds size bytes, never below the minimum
// segment (so every bytecode module has room for its program stack and a
// non-zero mask).
static int64_t VM_DataSegmentSize(int64_t size) {
  int64_t n = VM_MIN_DATA_SIZE;
  while (n < size) n <<= 1;
  return n;
}

// Frees the slot and the file, then raises the fatal error about the image.
ZU_NORETURN static void VM_BadImage(vm_t *vm, void *buffer, bool badMagic, const char *path) {
  VM_FreeFile(buffer);
  VM_Free(vm);
  if (badMagic) Com_Error(ERR_FATAL, "%s does not have a recognisable magic number in its header", path);
  Com_Error(ERR_FATAL, "%s has bad header", path);
}

byte *VM_LoadBytecode(vm_t *vm, bool allocate, vmHeader_t *header) {
  char path[MAX_QPATH];
  Com_sprintf(path, sizeof(path), "vm/%s.zvm", vm->name);
  Com_DPrintf("Loading vm file %s\xE2\x80\xA6\n", path);

  void *buffer = nullptr;
  int length = VM_ReadFile(path, &buffer, true);
  if (!buffer) {
    Com_Printf("Failed.\n");
    VM_Free(vm);
    return nullptr;
  }
  // A negative length flags an archive member that failed its CRC check; the
  // module still loads but is stopped at one of its first system calls.
  vm->fileChecked = length >= 0;
  int64_t fileLength = length >= 0 ? length : -(int64_t)length - 2;
  if (fileLength < 0) fileLength = 0;

  if (Cvar_VariableIntegerValue("developer")) {
    Cbuf_ExecuteText(EXEC_NOW, va("which %s\n", Cmd_QuoteString(path)));
  }

  const byte *image = (const byte *)buffer;
  if (fileLength < 4) VM_BadImage(vm, buffer, false, path);
  memset(header, 0, sizeof(*header));
  header->vmMagic = VM_ReadLittleLong(image);
  bool ver2 = header->vmMagic == VM_MAGIC_VER2;
  if (!ver2 && header->vmMagic != VM_MAGIC) {
    VM_BadImage(vm, buffer, true, path);
  }
  int headerSize = ver2 ? VM_HEADER_SIZE_VER2 : VM_HEADER_SIZE_VER1;
  if (fileLength < headerSize) VM_BadImage(vm, buffer, false, path);
  int32_t *fields = &header->vmMagic;
  for (int i = 1; i < headerSize / 4; i++) fields[i] = VM_ReadLittleLong(image + i * 4);
  if (ver2) Com_DPrintf("\xE2\x80\xA6which has vmMagic VM_MAGIC_VER2\n");

  // Every sum in 64 bits: no field can wrap another past the file's end.
  const int64_t code = header->codeOffset, codeLen = header->codeLength;
  const int64_t data = header->dataOffset, dataLen = header->dataLength;
  const int64_t lit = header->litLength, bss = header->bssLength;
  const int64_t jtrg = ver2 ? header->jtrgLength : 0;
  if (jtrg < 0 || bss < 0 || dataLen < 0 || lit < 0 || codeLen <= 0 ||
      header->instructionCount <= 0 || header->instructionCount > codeLen || code < 0 || data < 0 ||
      code + codeLen > fileLength || data + dataLen + lit + jtrg > fileLength ||
      dataLen + lit + bss > VM_MAX_DATA_SIZE) {
    VM_BadImage(vm, buffer, false, path);
  }

  const int64_t size = VM_DataSegmentSize(dataLen + lit + bss);
  if (allocate && vm->compiled) {
    // Compiled code addresses its segment by immediates: it gets a mapping of its own.
    if (!VM_MapSegment(vm, size, header->instructionCount)) {
      VM_FreeFile(buffer);
      VM_Free(vm);
      Com_Error(ERR_DROP, "VM_LoadBytecode: not enough memory for %s", path);
    }
  } else if (allocate) {
    // Checked first so that a full hunk leaves no half-made slot behind.
    if (HUNK_PERM_SIZE(size + VM_DATA_SLACK) > Hunk_MemoryRemaining()) {
      VM_FreeFile(buffer);
      VM_Free(vm);
      Com_Error(ERR_DROP, "VM_LoadBytecode: not enough hunk memory for %s", path);
    }
    vm->dataBase = (byte *)Hunk_Alloc((int)(size + VM_DATA_SLACK), HUNK_PREF_HIGH);
    vm->dataMask = (int)(size - 1);
  } else {
    if (size != (int64_t)vm->dataMask + 1) {
      VM_FreeFile(buffer);
      VM_Free(vm);
      Com_DPrintf("^3Warning: ^7Data region size of %s not matching afterVM_Restart()\n", path);
      return nullptr;
    }
    // The slack and its guard copy stay as they are.
    memset(vm->dataBase, 0, (size_t)size);
  }
  memcpy(vm->dataBase, image + data, (size_t)(dataLen + lit));

  if (ver2) {
    int count = (int)(jtrg / 4);
    Com_DPrintf("Loading %d jump table targets\n", count);
    if (allocate) {
      if ((int64_t)count * 4 > Hunk_MemoryRemaining()) {
        VM_FreeFile(buffer);
        VM_Free(vm);
        Com_Error(ERR_DROP, "VM_LoadBytecode: not enough hunk memory for %s", path);
      }
      vm->jumpTableTargets = count ? (int *)Hunk_Alloc(count * 4, HUNK_PREF_HIGH) : nullptr;
    } else if (count != vm->numJumpTableTargets) {
      VM_FreeFile(buffer);
      VM_Free(vm);
      Com_DPrintf("^3Warning: ^7Jump table size of %s not matching afterVM_Restart()\n", path);
      return nullptr;
    }
    vm->numJumpTableTargets = count;
    vm->hasJumpTargetTable = true;
    const byte *table = image + data + dataLen + lit;
    for (int i = 0; i < count; i++) vm->jumpTableTargets[i] = VM_ReadLittleLong(table + i * 4);
  } else if (allocate) {
    // Without a table every instruction counts as a possible jump target.
    vm->jumpTableTargets = nullptr;
    vm->numJumpTableTargets = 0;
  }
  return (byte *)buffer;
}

int VM_ParseHex(const char *text) {
  uint32_t value = 0;
  for (const char *c = text; *c; c++) {
    int digit;
    if (*c >= '0' && *c <= '9') digit = *c - '0';
    else if (*c >= 'a' && *c <= 'f') digit = *c - 'a' + 10;
    else if (*c >= 'A' && *c <= 'F') digit = *c - 'A' + 10;
    else continue;
    value = value * 16 + (uint32_t)digit;
  }
  return (int)value;
}

void VM_LoadSymbols(vm_t *vm) {
  if (!Cvar_VariableIntegerValue("developer")) return;

  char base[MAX_QPATH], path[MAX_QPATH];
  Com_RemoveExtension(vm->name, base, sizeof(base));
  Com_sprintf(path, sizeof(path), "vm/%s.map", base);
  void *buffer = nullptr;
  VM_ReadFile(path, &buffer, false);
  if (!buffer) {
    Com_Printf("Couldn't load symbol file: %s\n", path);
    return;
  }

  const char *text = (const char *)buffer;
  vmSymbol_t **tail = &vm->symbols;
  int count = 0;
  while (true) {
    const char *token = COM_ParseSimple(&text);
    if (!token[0]) break;
    int segment = VM_ParseHex(token);
    if (segment != 0) {
      COM_ParseSimple(&text);
      COM_ParseSimple(&text);
      continue;
    }
    token = COM_ParseSimple(&text);
    if (!token[0]) {
      Com_Printf("WARNING: incomplete line at end of file\n");
      break;
    }
    int value = VM_ParseHex(token);
    token = COM_ParseSimple(&text);
    if (!token[0]) {
      Com_Printf("WARNING: incomplete line at end of file\n");
      break;
    }
    int length = (int)strlen(token);
    vmSymbol_t *sym = (vmSymbol_t *)Hunk_Alloc((int)sizeof(vmSymbol_t) + length, HUNK_PREF_HIGH);
    memcpy(sym->name, token, (size_t)length + 1);
    sym->value = value;
    if (value >= 0 && value < vm->instructionCount) {
      // The instruction's place in the code: compiled code keeps absolute addresses.
      const intptr_t base = vm->compiled ? (intptr_t)vm->codeBase : 0;
      sym->value = (int)(vm->instructionPointers[value] - base);
      // Calls that land on this instruction count toward the symbol's profile.
      if (!vm->profileSymbols) {
        vm->profileSymbols =
            (vmSymbol_t **)Hunk_Alloc(vm->instructionCount * (int)sizeof(vmSymbol_t *), HUNK_PREF_HIGH);
      }
      vm->profileSymbols[value] = sym;
    }
    *tail = sym;
    tail = &sym->next;
    count++;
  }
  vm->numSymbols = count;
  Com_Printf("%i symbols parsed from %s\n", count, path);
  VM_FreeFile(buffer);
}

// ---------------------------------------------------------------------------
// Code

// Code bytes past the segment's end read as zero, as in a padded copy of it.
static int VM_CodeByte(const byte *code, int64_t length, int64_t pos) { return pos < length ? code[pos] : 0; }

static bool VM_OperandIsWord(int op) {
  return op == OP_ENTER || op == OP_LEAVE || op == OP_CONST || op == OP_LOCAL || (op >= OP_EQ && op <= OP_GEF) ||
         op == OP_BLOCK_COPY;
}

bool VM_DecodeCode(vm_t *vm, const vmHeader_t *header, const byte *image, vmInstruction_t *ins, char *error,
                   int errorSize) {
  const byte *code = image + header->codeOffset;
  const int64_t codeLength = header->codeLength;
  const int count = vm->instructionCount;

  int64_t pc = 0;
  for (int i = 0; i < count; i++) {
    if (pc > codeLength) {
      Com_sprintf(error, errorSize, "VM_CompileX86: pc > header->codeLength");
      return false;
    }
    const int64_t offset = pc;
    vm->instructionPointers[i] = (intptr_t)offset;
    const int op = VM_CodeByte(code, codeLength, pc++);
    int32_t operand = 0;
    if (op == OP_RESERVED || op >= OP_MAX) {
      Com_sprintf(error, errorSize, "VM_CompileX86: bad opcode %i at offset %i", op, (int)offset);
      return false;
    }
    if (VM_OperandIsWord(op)) {
      uint32_t v = 0;
      for (int b = 0; b < 4; b++) v |= (uint32_t)VM_CodeByte(code, codeLength, pc++) << (8 * b);
      operand = (int32_t)v;
    } else if (op == OP_ARG) {
      operand = VM_CodeByte(code, codeLength, pc++);
    }
    // Static targets are checked once here; computed ones when they are taken. A
    // constant that an instruction call takes is as static as a branch's operand.
    bool badTarget = op >= OP_EQ && op <= OP_GEF && (uint32_t)operand >= (uint32_t)count;
    if (i > 0 && ins[i - 1].op == OP_CONST) {
      const int32_t target = ins[i - 1].operand;
      if (op == OP_JUMP && (uint32_t)target >= (uint32_t)count) badTarget = true;
      if (op == OP_CALL && target >= count) badTarget = true;
    }
    if (badTarget) {
      Com_sprintf(error, errorSize, "VM_CompileX86: jump target out of range at offset %d", (int)offset);
      return false;
    }
    ins[i].op = op;
    ins[i].operand = operand;
  }
  return true;
}

void VM_MarkJumpTargets(const vm_t *vm, const vmInstruction_t *ins, byte *used) {
  const int count = vm->instructionCount;
  if (!vm->hasJumpTargetTable) {
    memset(used, 1, (size_t)count);
    return;
  }
  memset(used, 0, (size_t)count);
  // Table entries that name no instruction mark nothing.
  for (int i = 0; i < vm->numJumpTableTargets; i++) {
    const uint32_t target = (uint32_t)vm->jumpTableTargets[i];
    if (target < (uint32_t)count) used[target] = 1;
  }
  // Every target below was checked by VM_DecodeCode.
  for (int i = 0; i < count; i++) {
    const int op = ins[i].op;
    if (op == OP_ENTER) {
      used[i] = 1;
    } else if (op >= OP_EQ && op <= OP_GEF) {
      used[ins[i].operand] = 1;
    } else if ((op == OP_JUMP || op == OP_CALL) && i > 0 && ins[i - 1].op == OP_CONST && ins[i - 1].operand >= 0) {
      used[ins[i - 1].operand] = 1;
    }
  }
}
