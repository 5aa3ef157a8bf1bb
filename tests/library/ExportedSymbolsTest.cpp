#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

std::set<std::string> expectedNames() {
    std::set<std::string> names;
    std::ifstream list(KASTRA_EXPORT_LIST);
    for (std::string name; std::getline(list, name);) {
        if (!name.empty()) {
            names.insert(name);
            if (KASTRA_EXPECT_UNDERSCORE_ALIASES) {
                names.insert("_" + name);
            }
        }
    }
    return names;
}

template <typename Ehdr, typename Shdr, typename Sym>
std::set<std::string> definedDynamicSymbols(const std::vector<char>& image) {
    std::set<std::string> names;
    const auto* header = reinterpret_cast<const Ehdr*>(image.data());
    const auto* sections = reinterpret_cast<const Shdr*>(image.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM) {
            continue;
        }
        const char* strings = image.data() + sections[sections[i].sh_link].sh_offset;
        const auto* symbols = reinterpret_cast<const Sym*>(image.data() + sections[i].sh_offset);
        const auto count = sections[i].sh_size / sizeof(Sym);
        for (std::size_t s = 0; s < count; ++s) {
            const unsigned char bind = symbols[s].st_info >> 4;
            if (symbols[s].st_shndx != SHN_UNDEF && (bind == STB_GLOBAL || bind == STB_WEAK)) {
                names.insert(strings + symbols[s].st_name);
            }
        }
    }
    return names;
}

// Read from the file itself, so that nothing but the export list can hide in
// the dynamic symbol table.
std::set<std::string> exportedNames() {
    std::ifstream file(KASTRA_LIBRARY_PATH, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    if (image.size() < EI_NIDENT || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0) {
        ADD_FAILURE() << "not an ELF file: " << KASTRA_LIBRARY_PATH;
        return {};
    }
    if (image[EI_CLASS] == ELFCLASS64) {
        return definedDynamicSymbols<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(image);
    }
    return definedDynamicSymbols<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(image);
}

TEST(ExportedSymbolsTest, OnlyTheExportTableIsPublic) {
    const std::set<std::string> expected = expectedNames();
    ASSERT_GT(expected.size(), 90u);
    EXPECT_EQ(exportedNames(), expected);
}

TEST(ExportedSymbolsTest, TheTableHoldsEveryPrinterOperationButTheFiveMissingNumbers) {
    const std::set<std::string> names = exportedNames();
    for (int number = 1; number <= 96; ++number) {
        const std::string name = "IFD" + std::to_string(number);
        const bool missing =
            number == 28 || number == 43 || number == 48 || number == 55 || number == 71;
        EXPECT_EQ(names.count(name), missing ? 0u : 1u) << name;
        if (KASTRA_EXPECT_UNDERSCORE_ALIASES) {
            EXPECT_EQ(names.count("_" + name), missing ? 0u : 1u) << "_" << name;
        }
    }
    for (int number = 1; number <= 92; ++number) {
        EXPECT_EQ(names.count("IRC" + std::to_string(number)), 1u) << "IRC" << number;
    }
}

TEST(ExportedSymbolsTest, EveryExportResolvesThroughTheLoader) {
    void* library = dlopen(KASTRA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const std::string& name : expectedNames()) {
        EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;
    }
    if (KASTRA_EXPECT_UNDERSCORE_ALIASES) {
        EXPECT_EQ(dlsym(library, "_IRC1"), dlsym(library, "IRC1")) << "one entry point, two names";
    }
    using Getter = int (*)();
    auto version = reinterpret_cast<Getter>(dlsym(library, "IRC22"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), 30);
    dlclose(library);
}

}  // namespace
