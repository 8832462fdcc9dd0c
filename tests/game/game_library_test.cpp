// The built module's dynamic symbols, read from its ELF file: the engine finds
// dllEntry and vmMain there, and nothing else may be exported.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// An unreadable file, a short one or one that is not 64-bit ELF yields an empty set, so the
// comparison in the test fails instead of passing by accident.
std::set<std::string> DefinedDynamicSymbols(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::set<std::string> names;
  if (bytes.size() < sizeof(Elf64_Ehdr)) return names;
  const char *base = bytes.data();
  const Elf64_Ehdr *eh = reinterpret_cast<const Elf64_Ehdr *>(base);
  if (memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64) return names;
  const Elf64_Shdr *sections = reinterpret_cast<const Elf64_Shdr *>(base + eh->e_shoff);
  for (int i = 0; i < eh->e_shnum; i++) {
    if (sections[i].sh_type != SHT_DYNSYM) continue;
    const Elf64_Sym *syms = reinterpret_cast<const Elf64_Sym *>(base + sections[i].sh_offset);
    // For a dynamic symbol section, sh_link is the index of its string table section, and each
    // st_name is an offset into that table.
    const char *strings = base + sections[sections[i].sh_link].sh_offset;
    size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
    for (size_t s = 0; s < count; s++) {
      int bind = ELF64_ST_BIND(syms[s].st_info);
      // SHN_UNDEF marks imports, which the module uses but does not provide; local symbols are
      // dropped because other modules cannot bind to them.
      if (syms[s].st_shndx != SHN_UNDEF && (bind == STB_GLOBAL || bind == STB_WEAK))
        names.insert(strings + syms[s].st_name);
    }
  }
  return names;
}

TEST(GameLibrary, ExportsDllEntryAndVmMainOnly) {
  // Set equality works both ways: a missing entry point fails as surely as an extra export.
  EXPECT_EQ(DefinedDynamicSymbols(CDM_GAME_LIBRARY), (std::set<std::string>{"dllEntry", "vmMain"}));
}

}  // namespace
