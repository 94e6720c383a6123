/*
 * Cleans and joins Windows paths purely as text, without asking the file system. CleanPath splits
 * off the volume prefix first, so that no ".." can remove it, then rebuilds the rest from its
 * parts. JoinPath only glues its elements together and leaves doubled separators and dots to
 * CleanPath.
 */
#include "internal/paths/paths.h"

#include <vector>

namespace shell {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Length of the volume prefix: "C:" or "\\server\share".
std::size_t VolumeLength(std::string_view p) {
    if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
        return 2;
    }
    // A share counts only with both names present: "\\srv\data\x" gives 10, while "\\srv" gives 0
    // and is cleaned to "\srv".
    if (p.size() >= 5 && IsSeparator(p[0]) && IsSeparator(p[1]) && !IsSeparator(p[2]) && p[2] != '.') {
        std::size_t i = 3;
        while (i < p.size() && !IsSeparator(p[i])) {
            ++i;
        }
        if (i + 1 < p.size() && !IsSeparator(p[i + 1])) {
            ++i;
            while (i < p.size() && !IsSeparator(p[i])) {
                ++i;
            }
            return i;
        }
    }
    return 0;
}

}  // namespace

std::string CleanPath(std::string_view path) {
    const std::size_t volLen = VolumeLength(path);
    std::string volume(path.substr(0, volLen));
    for (char& c : volume) {
        if (c == '/') {
            c = '\\';
        }
    }
    std::string_view rest = path.substr(volLen);
    const bool rooted = !rest.empty() && IsSeparator(rest.front());

    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && IsSeparator(rest[i])) {
            ++i;
        }
        std::size_t j = i;
        while (j < rest.size() && !IsSeparator(rest[j])) {
            ++j;
        }
        const std::string_view part = rest.substr(i, j - i);
        i = j;
        // A trailing separator leaves an empty last part, dropped here.
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            // A kept ".." is not cancelled by the next one, so "..\.." stays; "C:\a\..\..\b"
            // becomes "C:\b", since nothing lies above a root.
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!rooted) {
                parts.push_back(part);  // a relative path may climb above its start
            }
            continue;
        }
        parts.push_back(part);
    }

    std::string out = volume;
    if (rooted) {
        out += '\\';
    }
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) {
            out += '\\';
        }
        out += parts[k];
    }
    // Empty only without volume and root, as for "a\.."; "C:" stays "C:".
    if (out.empty()) {
        return ".";
    }
    return out;
}

std::string JoinPath(std::initializer_list<std::string_view> elements) {
    std::string joined;
    bool any = false;
    for (std::string_view e : elements) {
        if (e.empty()) {
            continue;
        }
        if (any) {
            joined += '\\';
        }
        joined += e;
        any = true;
    }
    // Returned before cleaning, because CleanPath would turn the empty text into ".".
    if (!any) {
        return {};
    }
    return CleanPath(joined);
}

}  // namespace shell
