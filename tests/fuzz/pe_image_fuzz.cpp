// Feeds arbitrary bytes through everything the in-memory loader reads from an
// image before it runs any of it: header parsing, layout, relocation, import,
// export and TLS reading, and the protection plan. Any read outside the
// buffers is a finding (AddressSanitizer), as is any crash.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "webviewloader/imagelayout.h"
#include "webviewloader/peimage.h"

namespace pe = webviewloader::pe;

namespace {
// Larger images are valid but only slow the search down.
constexpr std::uint32_t kMaxImage = 16u << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    auto headers = pe::ParseHeaders(file);
    if (headers.err) return 0;
    const pe::Headers& h = headers.value;
    for (const auto& d : h.DataDirectories) (void)pe::RvaToFileOffset(h, size, d.VirtualAddress, d.Size);
    if (h.SizeOfImage > kMaxImage) return 0;

    std::vector<std::uint8_t> image(h.SizeOfImage, 0);
    if (pe::CopySections(h, file, image)) return 0;
    (void)pe::ApplyRelocations(h, image, 0x10000);
    (void)pe::ApplyRelocations(h, image, 0 - h.ImageBase);
    if (auto imports = pe::ReadImports(h, image); !imports.err) {
        for (const auto& library : imports.value) {
            for (const auto& symbol : library.Symbols) (void)pe::BindImport(h, image, symbol.IatRva, 0x1122334455667788ull);
        }
    }
    if (auto entry = pe::FindExport(h, image, "CreateCoreWebView2EnvironmentWithOptions"); !entry.err && entry.value) {
        (void)pe::ParseForwarder(entry.value->Forwarder);
    }
    for (std::uint32_t ordinal = 0; ordinal < 4; ++ordinal) (void)pe::FindExportByOrdinal(h, image, ordinal);
    (void)pe::ReadTls(h, image, h.ImageBase + 0x10000);
    (void)pe::ReadFunctionTable(h);
    (void)pe::ProtectionPlan(h, 0x1000);
    return 0;
}
