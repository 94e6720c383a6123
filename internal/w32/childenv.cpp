#include "internal/w32/childenv.h"

#include <vector>

namespace w32 {

namespace {

wchar_t FoldAscii(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

bool SameName(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// Every text between two consecutive '%': an expansion that finds no
// variable for one pair goes on from its second '%', so each pair counts.
std::vector<std::wstring_view> NamesBetweenPercents(std::wstring_view text) {
    std::vector<std::wstring_view> names;
    std::size_t open = text.find(L'%');
    while (open != std::wstring_view::npos) {
        const std::size_t close = text.find(L'%', open + 1);
        if (close == std::wstring_view::npos) {
            break;
        }
        if (close > open + 1) {
            names.push_back(text.substr(open + 1, close - open - 1));
        }
        open = close;
    }
    return names;
}

}  // namespace

std::wstring EnvironmentWithout(std::wstring_view block, std::wstring_view commandLine) {
    const std::vector<std::wstring_view> names = NamesBetweenPercents(commandLine);
    std::wstring out;
    std::size_t at = 0;
    while (at < block.size() && block[at] != L'\0') {
        std::size_t end = block.find(L'\0', at);
        if (end == std::wstring_view::npos) {
            end = block.size();  // a block without its last NUL ends here all the same
        }
        const std::wstring_view entry = block.substr(at, end - at);
        // A name may not hold '=', but the per-drive entries start with one.
        const std::size_t equals = entry.find(L'=', 1);
        const std::wstring_view name = entry.substr(0, equals == std::wstring_view::npos ? entry.size() : equals);
        bool named = false;
        if (!name.empty() && name.front() != L'=') {
            for (const std::wstring_view candidate : names) {
                if (SameName(name, candidate)) {
                    named = true;
                    break;
                }
            }
        }
        if (!named) {
            out.append(entry);
            out.push_back(L'\0');
        }
        at = end + 1;
    }
    if (out.empty()) {
        out.push_back(L'\0');  // an empty block is still two NULs long
    }
    out.push_back(L'\0');
    return out;
}

}  // namespace w32
