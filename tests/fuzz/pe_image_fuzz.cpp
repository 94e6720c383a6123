// Feeds arbitrary bytes through everything the in-memory loader does to an
// image before it runs any of it, in the loader's order and with its numbers:
// header checks, layout, one relocation to a base that VirtualAlloc could give,
// the header's base patch, imports and their binding, the static TLS set-up,
// exports, the exception table and the protection plan. Any read outside the
// buffers is a finding (AddressSanitizer), as is any crash, any range the
// parser hands out that leaves the image, a relocation that does not undo
// exactly, and a protection plan that does not tile the reservation.
//
// Images larger than the search's cap are skipped: 512 KiB by default, or the
// byte count in LOOMSTEAD_PE_FUZZ_MAX_IMAGE. The regression run raises it to
// 16 MiB, so its largest hostile image goes through every check below, and
// sets LOOMSTEAD_PE_FUZZ_SKIP_NONE=1, under which an image over the cap is a
// failure rather than skipped.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "webviewloader/bytes.h"
#include "webviewloader/imagelayout.h"
#include "webviewloader/peimage.h"

namespace pe = webviewloader::pe;

namespace {

// Larger images are valid but cost their size in clearing, copying and
// comparing on every run. The carried loader's image is 160 KiB and the
// largest regression image the search starts from 264 KiB; nothing in the
// parser branches on an image's size except against the ranges it declares.
constexpr std::uint32_t kSearchMaxImage = 512u << 10;
constexpr std::uint32_t kLargestMaxImage = 256u << 20;
constexpr std::uint32_t kPage = 0x1000;

std::uint32_t maxImage = kSearchMaxImage;
bool skipNone = false;

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "pe_image_fuzz: %s\n", what);
    std::abort();
}

bool Inside(std::span<const std::uint8_t> image, std::uint64_t rva, std::uint64_t length) {
    return pe::Fits(image.size(), rva, length);
}

// The image buffer, kept from run to run: each run clears the bytes its image
// declares and AddressSanitizer poisons the rest, so that a read or write past
// the image's end is caught as it would be at the end of an allocation.
class ImageBuffer {
public:
    std::span<std::uint8_t> Take(std::uint32_t size) {
        // Never empty, so that even an image of no bytes has an address.
        if (bytes_.empty() || bytes_.size() < size) {
            Release();
            bytes_.assign(std::max<std::uint32_t>(size, 1), 0);
            used_ = static_cast<std::uint32_t>(bytes_.size());
        }
        ASAN_UNPOISON_MEMORY_REGION(bytes_.data(), size);
        std::memset(bytes_.data(), 0, size);
        if (used_ > size) ASAN_POISON_MEMORY_REGION(bytes_.data() + size, used_ - size);
        used_ = size;
        return {bytes_.data(), size};
    }

private:
    void Release() { ASAN_UNPOISON_MEMORY_REGION(bytes_.data(), bytes_.size()); }

    std::vector<std::uint8_t> bytes_;
    std::uint32_t used_ = 0;
};

// Byte ranges the relocations write, and whether any two of them (or one and
// the relocation directory, whose entries later blocks read) overlap: only
// then can a shift and its reverse, applied in the same order, fail to cancel.
// Each range is cut at the image's end; sorted by start, two overlap when one
// starts before the furthest end of those before it.
bool RelocationTargetsOverlap(const pe::Headers& h, std::span<const std::uint8_t> image) {
    const pe::DataDirectory dir = h.Directory(pe::kDirBaseReloc);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> claimed;
    auto claim = [&](std::uint64_t at, std::uint64_t width) {
        const std::uint64_t end = std::min<std::uint64_t>(at + width, image.size());
        if (at < end) claimed.emplace_back(at, end);
    };
    claim(dir.VirtualAddress, dir.Size);
    const std::uint64_t end = static_cast<std::uint64_t>(dir.VirtualAddress) + dir.Size;
    for (std::uint64_t at = dir.VirtualAddress; end - at >= 8 && Inside(image, at, 8);) {
        const std::uint32_t page = *pe::ReadU32(image, at);
        const std::uint32_t size = *pe::ReadU32(image, at + 4);
        if (size < 8 || size > end - at) break;
        for (std::uint32_t i = 0; i < (size - 8) / 2; ++i) {
            const std::uint16_t entry = *pe::ReadU16(image, at + 8 + 2ull * i);
            const unsigned type = entry >> 12;
            const std::uint64_t target = static_cast<std::uint64_t>(page) + (entry & 0xfff);
            const unsigned width = type == pe::kRelDir64 ? 8 : type == pe::kRelHighLow ? 4 : type == 0 ? 0 : 2;
            claim(target, width);
            if (type == pe::kRelHighAdj) ++i;
        }
        at += size;
    }
    std::sort(claimed.begin(), claimed.end());
    std::uint64_t reached = 0;
    for (const auto& [from, to] : claimed) {
        if (from < reached) return true;
        reached = std::max(reached, to);
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* set = std::getenv("LOOMSTEAD_PE_FUZZ_MAX_IMAGE")) {
        char* end = nullptr;
        const unsigned long long n = std::strtoull(set, &end, 10);
        if (end == set || *end != '\0' || n == 0 || n > kLargestMaxImage) {
            std::fprintf(stderr, "pe_image_fuzz: LOOMSTEAD_PE_FUZZ_MAX_IMAGE=%s is not a byte count from 1 to %u\n",
                         set, static_cast<unsigned>(kLargestMaxImage));
            std::exit(2);
        }
        maxImage = static_cast<std::uint32_t>(n);
    }
    if (const char* set = std::getenv("LOOMSTEAD_PE_FUZZ_SKIP_NONE")) skipNone = std::strcmp(set, "1") == 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    auto headers = pe::ParseHeaders(file);
    if (headers.err) return 0;
    const pe::Headers& h = headers.value;
    for (const auto& d : h.DataDirectories) {
        if (auto at = pe::RvaToFileOffset(h, size, d.VirtualAddress, d.Size))
            Check(pe::Fits(size, *at, d.Size), "file range");
    }
    // What MemoryModule::Load refuses before it maps anything.
    if (h.Machine != pe::kMachineAmd64 || h.Magic != pe::kMagicPe32Plus) return 0;
    if (h.AddressOfEntryPoint != 0 && h.AddressOfEntryPoint >= h.SizeOfImage) return 0;
    if (h.SizeOfImage > maxImage) {
        Check(!skipNone, "the image is larger than LOOMSTEAD_PE_FUZZ_MAX_IMAGE");
        return 0;
    }

    static ImageBuffer buffer;
    static std::vector<std::uint8_t> placed;
    const std::span<std::uint8_t> image = buffer.Take(h.SizeOfImage);
    if (pe::CopySections(h, file, image)) return 0;
    for (const pe::Section& s : h.Sections) Check(Inside(image, s.VirtualAddress, pe::SectionMemorySize(s)), "section");

    // One move, as the loader makes it: to a 64 KiB boundary of the system's
    // choosing (here picked from the input), or none for an image that cannot move.
    std::uint64_t delta = 0;
    if (pe::IsRelocatable(h)) delta = (static_cast<std::uint64_t>(data[size - 1] % 0x7f) + 1) << 16;
    const std::uint64_t base = h.ImageBase + delta;
    placed.assign(image.begin(), image.end());
    if (pe::ApplyRelocations(h, image, delta)) return 0;
    {
        // The reverse shift, in place; then the image is moved again from
        // where it was placed, which gives the same bytes as the first move.
        const auto undone = pe::ApplyRelocations(h, image, 0 - delta);
        const bool restored = !undone && std::equal(image.begin(), image.end(), placed.begin());
        // Overlapping targets are looked for only when needed.
        if (!restored && !RelocationTargetsOverlap(h, placed)) {
            Check(!undone, "the reverse shift fails where the shift succeeded");
            Check(restored, "the reverse shift does not restore the image");
        }
        if (!restored) std::copy(placed.begin(), placed.end(), image.begin());
        Check(!pe::ApplyRelocations(h, image, delta), "the same shift succeeds again");
    }
    // The header's base patch.
    const std::uint64_t imageBaseField =
        static_cast<std::uint64_t>(*pe::ReadU32(file, 0x3c)) + 4 + pe::kFileHeaderSize + 24;
    if (pe::Fits(h.SizeOfHeaders, imageBaseField, 8))
        Check(pe::WriteLE<std::uint64_t>(image, imageBaseField, base), "base patch");

    if (auto imports = pe::ReadImports(h, image); !imports.err) {
        for (const auto& library : imports.value) {
            for (const auto& symbol : library.Symbols) {
                Check(Inside(image, symbol.IatRva, 8), "import address slot");
                Check(!pe::BindImport(h, image, symbol.IatRva, 0x1122334455667788ull), "binding a listed slot");
            }
        }
    }

    // Static TLS as the loader sets it up: the template copied into a block
    // of its own, zero past it, and the slot number written to the index.
    if (auto tls = pe::ReadTls(h, image, base); !tls.err && tls.value) {
        const pe::TlsInfo& t = *tls.value;
        Check(Inside(image, t.TemplateRva, t.TemplateSize), "TLS template");
        Check(t.ZeroFill <= image.size(), "TLS zero fill");
        std::vector<std::uint8_t> block(static_cast<std::size_t>(t.TemplateSize) + t.ZeroFill, 0);
        if (t.TemplateSize != 0) std::memcpy(block.data(), image.data() + t.TemplateRva, t.TemplateSize);
        Check(pe::WriteLE<std::uint32_t>(image, t.IndexRva, 7), "TLS index");
        for (std::uint32_t rva : t.CallbackRvas) Check(rva < image.size(), "TLS callback");
    }

    if (auto entry = pe::FindExport(h, image, "CreateCoreWebView2EnvironmentWithOptions"); !entry.err && entry.value) {
        if (entry.value->Forwarder.empty()) Check(entry.value->Rva < image.size(), "export");
        (void)pe::ParseForwarder(entry.value->Forwarder);
    }
    for (std::uint32_t ordinal = 0; ordinal < 4; ++ordinal) {
        auto found = pe::FindExportByOrdinal(h, image, ordinal);
        if (!found.err && found.value && found.value->Forwarder.empty())
            Check(found.value->Rva < image.size(), "export");
    }
    if (auto table = pe::ReadFunctionTable(h); !table.err) {
        Check(Inside(image, table.value.Rva, 12ull * table.value.Count), "exception table");
    }

    // The plan tiles the reservation: from 0, in order, page-aligned, none empty.
    const auto plan = pe::ProtectionPlan(h, kPage);
    std::uint64_t covered = 0;
    for (const pe::ProtectRange& range : plan) {
        Check(range.Rva == covered, "protection plan leaves a gap or overlaps");
        Check(range.Size != 0 && range.Size % kPage == 0 && range.Rva % kPage == 0, "protection range not whole pages");
        covered += range.Size;
    }
    Check(covered == pe::ReservationSize(h, kPage), "protection plan does not cover the reservation");
    return 0;
}
