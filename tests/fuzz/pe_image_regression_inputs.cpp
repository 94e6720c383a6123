// Writes the image fuzz target's regression inputs into a folder: the hostile
// images that once made the parser do runaway work and, when the build has it,
// the carried WebView2Loader.dll. Run by CTest before the fuzz target, and by
// scripts/fuzz-bench.sh into the copy of the corpus it fuzzes.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/native/webviewloader/hostileimages.h"

namespace {

bool Write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    // The 16 MiB image is past the fuzzing search's cap (pe_image_fuzz.cpp);
    // the same shape at 512 KiB is within it.
    bool ok = Write(folder + "/many-empty-export-names.pe", testimage::ManyEmptyExportNames()) &&
              Write(folder + "/many-empty-export-names-512k.pe", testimage::ManyEmptyExportNames(512u << 10)) &&
              Write(folder + "/repeated-import-names.pe", testimage::RepeatedImportNames());
#ifdef LOOMSTEAD_CARRIED_LOADER_FILE
    std::ifstream in(LOOMSTEAD_CARRIED_LOADER_FILE, std::ios::binary);
    const std::vector<std::uint8_t> carried((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ok = ok && !carried.empty() && Write(folder + "/carried-loader.dll", carried);
#endif
    if (!ok) std::fprintf(stderr, "could not write the regression inputs into %s\n", folder.c_str());
    return ok ? 0 : 1;
}
