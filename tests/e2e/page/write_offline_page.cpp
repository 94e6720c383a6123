// Writes the shell's offline page, made for a given application address, to a
// file, for the offline page's test in a real browser engine:
//   write_offline_page PAGE_FILE ADDRESS
// The text comes from the same constant and builder the browser host uses.
#include <cstdio>
#include <string>

#include "rules/offlinerule.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PAGE_FILE ADDRESS\n", argv[0]);
        return 2;
    }
    const std::string page = edge::OfflinePage(argv[2]);
    std::FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(page.data(), 1, page.size(), f) == page.size();
    return std::fclose(f) == 0 && written ? 0 : 1;
}
