// The in-memory loader against the system's own, under Wine: the same file
// loaded with LoadLibraryExW and mapped from memory must agree on the bytes of
// every read-only section (once both are seen at one base), on every export's
// address and on every import address the two bound.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/windows/webviewloader/testfiles.h"
#include "webviewloader/carriedimage.h"
#include "webviewloader/imagelayout.h"
#include "webviewloader/memorymodule.h"
#include "webviewloader/messages.h"

namespace pe = webviewloader::pe;
using webviewloader::MemoryModule;

namespace {

struct Subject {
    const char* name;
    // Filled while the suite's parameters are built, before SetUp runs; an empty path makes SetUp
    // skip the case.
    std::wstring path;  // empty: not available in this build
};

void PrintTo(const Subject& s, std::ostream* os) { *os << s.name; }

// The system loader takes only files, so the carried image is written out first. MemoryModule
// later maps the bytes read back from that same file, so both sides start from identical input.
std::wstring CarriedPath() {
    const auto image = webviewloader::CarriedImage();
    if (image.empty()) return {};
    return loadertest::WriteTemporary({image.begin(), image.end()}, L"WebView2Loader.dll");
}

// The names the system-loaded image exports, read from its export directory.
std::vector<std::string> ExportedNames(HMODULE module) {
    std::vector<std::string> names;
    // A module handle is the address the image was loaded at, so relative addresses from its
    // headers can be added to it directly, without translation to file offsets.
    const auto base = reinterpret_cast<const std::uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (dir.Size == 0) return names;
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    // The table holds relative addresses of names. Functions exported by ordinal alone have no
    // entry here and so are not compared.
    const auto* table = reinterpret_cast<const std::uint32_t*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        names.emplace_back(reinterpret_cast<const char*>(base + table[i]));
    return names;
}

// Holds one file loaded twice, by the system and by MemoryModule, and compares the two images
// address by address relative to their bases.
class AgainstTheSystemLoader : public ::testing::TestWithParam<Subject> {
protected:
    void SetUp() override {
        if (GetParam().path.empty()) GTEST_SKIP() << webviewloader::kNoCarriedImage;
        bytes_ = loadertest::ReadBytes(GetParam().path);
        ASSERT_FALSE(bytes_.empty());
        auto headers = pe::ParseHeaders(bytes_);
        ASSERT_FALSE(headers.err) << headers.err->message;
        headers_ = headers.value;
        // The flags limit where imported libraries are looked for to the file's own folder, the
        // program's folder and the system folder. The first of them requires a full path.
        system_ = LoadLibraryExW(
            GetParam().path.c_str(), nullptr,
            LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        ASSERT_NE(system_, nullptr) << GetLastError();
        auto mapped = MemoryModule::Load(bytes_);
        ASSERT_FALSE(mapped.err) << mapped.err->message;
        mapped_ = std::move(mapped.value);
        systemBase_ = reinterpret_cast<std::uintptr_t>(system_);
        // Two different bases are what give the comparison its meaning: at one shared address,
        // unapplied relocations would go unnoticed.
        ASSERT_NE(mapped_->Base(), systemBase_);
    }

    // Runs after a skipped or failed SetUp too, so either image may be missing here.
    void TearDown() override {
        mapped_.reset();
        if (system_ != nullptr) FreeLibrary(system_);
    }

    std::vector<std::uint8_t> bytes_;
    pe::Headers headers_;
    HMODULE system_ = nullptr;
    std::uintptr_t systemBase_ = 0;
    std::unique_ptr<MemoryModule> mapped_;
};

TEST_P(AgainstTheSystemLoader, ReadOnlySectionsHoldTheSameBytesAtOneBase) {
    // The mapped copy, moved (as bytes) to where the system placed its own.
    // Only what the image lets be read is copied: a section without the read
    // right (the carried loader's .voltbl) is mapped without access.
    const auto* mappedBytes = reinterpret_cast<const std::uint8_t*>(mapped_->Base());
    std::vector<std::uint8_t> moved(headers_.SizeOfImage, 0);
    // The headers lie before the first section, so the loop over the sections would not bring them
    // along.
    std::memcpy(moved.data(), mappedBytes, headers_.SizeOfHeaders);
    for (const pe::Section& s : headers_.Sections) {
        // Reading a section mapped without access would fault. Its range stays zero in the copy.
        if (s.Characteristics & pe::kSectionRead) {
            std::memcpy(moved.data() + s.VirtualAddress, mappedBytes + s.VirtualAddress, pe::SectionMemorySize(s));
        }
    }
    // The distance may be negative and then wraps around, which still adds up correctly: from
    // 0x30000 to 0x10000 it is 2^64 - 0x20000, and adding that to an address in the mapped copy
    // gives the matching one in the system's.
    ASSERT_FALSE(pe::ApplyRelocations(headers_, moved, systemBase_ - mapped_->Base()));
    int compared = 0;
    for (const pe::Section& s : headers_.Sections) {
        // Written sections differ once either copy has run its start-up code;
        // discardable ones (relocations) the system need not keep.
        if ((s.Characteristics & (pe::kSectionWrite | pe::kSectionRead | pe::kSectionDiscardable)) !=
            pe::kSectionRead) {
            // The execute right is not part of the mask, so code sections are compared along with
            // constant data.
            continue;
        }
        const auto* system = reinterpret_cast<const std::uint8_t*>(systemBase_ + s.VirtualAddress);
        const std::uint32_t size = pe::SectionMemorySize(s);
        // The size itself stands for no difference, since valid offsets end at size - 1. The loop
        // stops at the first mismatch, so the message names where the sections part.
        std::uint32_t firstDifference = size;
        for (std::uint32_t i = 0; i < size && firstDifference == size; ++i) {
            if (system[i] != moved[s.VirtualAddress + i]) firstDifference = i;
        }
        EXPECT_EQ(firstDifference, size) << GetParam().name << " section " << s.Name << " differs at +0x" << std::hex
                                         << firstDifference;
        ++compared;
    }
    // Without this, an image whose sections were all passed over would count as a match.
    EXPECT_GT(compared, 0);
}

TEST_P(AgainstTheSystemLoader, ExportsResolveToTheSameAddresses) {
    const auto names = ExportedNames(system_);
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        const auto system = reinterpret_cast<std::uintptr_t>(GetProcAddress(system_, name.c_str()));
        const std::uintptr_t mapped = mapped_->Proc(name);
        ASSERT_NE(system, 0u) << name;
        ASSERT_NE(mapped, 0u) << name;
        // The lower bound comes first because the unsigned subtraction would otherwise wrap. An
        // address past the image's end belongs to another library, which is how a forwarded export
        // shows itself.
        const bool inSystemImage = system >= systemBase_ && system - systemBase_ < headers_.SizeOfImage;
        if (inSystemImage) {
            // The bases differ, so only the offsets from them can be equal.
            EXPECT_EQ(mapped - mapped_->Base(), system - systemBase_) << GetParam().name << " " << name;
        } else {
            // A forwarder: both lead to the same function of another library.
            EXPECT_EQ(mapped, system) << GetParam().name << " " << name;
        }
    }
}

TEST_P(AgainstTheSystemLoader, ImportsAreBoundToTheSameAddresses) {
    // The mapped image is laid out by relative address already, so the import directory is read
    // straight from memory.
    const std::span<const std::uint8_t> image(reinterpret_cast<const std::uint8_t*>(mapped_->Base()),
                                              headers_.SizeOfImage);
    auto imports = pe::ReadImports(headers_, image);
    ASSERT_FALSE(imports.err) << imports.err->message;
    ASSERT_FALSE(imports.value.empty());
    for (const pe::ImportedLibrary& library : imports.value) {
        for (const pe::ImportedSymbol& symbol : library.Symbols) {
            std::uint64_t system = 0, mapped = 0;
            // In a 64-bit image each import slot is 8 bytes wide. It lies at the same relative
            // address in both images, one filled by the system and the other by MemoryModule.
            std::memcpy(&system, reinterpret_cast<const void*>(systemBase_ + symbol.IatRva), 8);
            std::memcpy(&mapped, reinterpret_cast<const void*>(mapped_->Base() + symbol.IatRva), 8);
            EXPECT_EQ(mapped, system) << GetParam().name << " " << library.Name << " "
                                      << (symbol.ByOrdinal ? "#" + std::to_string(symbol.Ordinal) : symbol.Name);
            // Two slots left empty would also be equal, so a bound address is required as well.
            EXPECT_NE(mapped, 0u);
        }
    }
}

// The generator turns the subject's name into part of the test name, which GoogleTest allows only
// with letters, digits and underscores; new subjects must keep to that.
INSTANTIATE_TEST_SUITE_P(Images, AgainstTheSystemLoader,
                         ::testing::Values(Subject{"Full", loadertest::ProgramFolder() + L"loaderdll_full.dll"},
                                           Subject{"Helper", loadertest::ProgramFolder() + L"loaderdll_helper.dll"},
                                           Subject{"Entry", loadertest::ProgramFolder() + L"loaderdll_entry.dll"},
                                           Subject{"CarriedLoader", CarriedPath()}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
