// Writes the shell's offline page, made for a given application address, to a
// file, for the offline page's tests in a real browser engine:
//   write_offline_page PAGE_FILE ADDRESS [dark|light]
// The text comes from the same constant and builder the browser host uses.
// With a mode it also prints the shell's background in that mode as CSS
// gives a computed colour ("rgb(32, 32, 32)"): the page's must be the same.
#include <cstdio>
#include <string>

#include "rules/background.h"
#include "rules/offlinerule.h"

int main(int argc, char** argv) {
    const std::string mode = argc == 4 ? argv[3] : "";
    if ((argc != 3 && argc != 4) || (argc == 4 && mode != "dark" && mode != "light")) {
        std::fprintf(stderr, "usage: %s PAGE_FILE ADDRESS [dark|light]\n", argv[0]);
        return 2;
    }
    if (!mode.empty()) {
        const shell::Colour c = shell::BackgroundFor(mode == "dark");
        std::printf("rgb(%u, %u, %u)\n", static_cast<unsigned>(c.r), static_cast<unsigned>(c.g),
                    static_cast<unsigned>(c.b));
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
