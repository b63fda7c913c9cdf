// The names a shared library defines for others: its dynamic symbol table
// without the undefined entries, read from the ELF file itself.
#pragma once

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

// Reads the whole file into memory and walks the 64-bit section headers. Only SHT_DYNSYM sections
// add names, each looked up in the string table that its sh_link names.
inline std::set<std::string> ExportedSymbols(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < sizeof(Elf64_Ehdr))
        throw std::runtime_error("not an ELF file");
    Elf64_Ehdr header;
    std::memcpy(&header, file.data(), sizeof header);
    auto section = [&](std::size_t index) {
        Elf64_Shdr s;
        std::memcpy(&s, file.data() + header.e_shoff + index * header.e_shentsize, sizeof s);
        return s;
    };
    std::set<std::string> names;
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr symbols = section(i);
        if (symbols.sh_type != SHT_DYNSYM)
            continue;
        const Elf64_Shdr strings = section(symbols.sh_link);
        // Entry 0 of a symbol table is the reserved null symbol, so the walk starts at 1. The
        // count is the section size over the entry size: 480 bytes of 24-byte entries gives 20.
        for (std::size_t at = 1; at < symbols.sh_size / symbols.sh_entsize; ++at) {
            Elf64_Sym sym;
            std::memcpy(&sym, file.data() + symbols.sh_offset + at * symbols.sh_entsize, sizeof sym);
            // Undefined entries are names the library takes from others, not ones it defines.
            if (sym.st_shndx == SHN_UNDEF)
                continue;
            // st_name is a byte offset into the linked string table, and the name runs to its
            // terminating zero.
            names.insert(file.data() + strings.sh_offset + sym.st_name);
        }
    }
    return names;
}

}  // namespace testsupport
