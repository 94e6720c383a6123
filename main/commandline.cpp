#include "main/commandline.h"

#include "internal/log/log.h"
#include "internal/product/product.h"
#include "internal/w32/w32.h"
#include "internal/w32/wide.h"
#include "rules/linkrule.h"

namespace shell {

namespace {

// Whether anything but blanks follows the program's name, which Windows
// gives first: up to the closing quote when it starts with one, else up to
// the first blank or tab. Only then is shell32 worth loading to split it.
bool HasArguments(const wchar_t* commandLine) {
    const wchar_t* p = commandLine;
    if (*p == L'"') {
        ++p;
        while (*p != L'\0' && *p != L'"') {
            ++p;
        }
        if (*p == L'"') {
            ++p;
        }
    } else {
        while (*p != L'\0' && *p != L' ' && *p != L'\t') {
            ++p;
        }
    }
    while (*p == L' ' || *p == L'\t') {
        ++p;
    }
    return *p != L'\0';
}

// The array CommandLineToArgvW hands out, given back with LocalFree.
struct ArgumentArray {
    LPWSTR* items = nullptr;
    ArgumentArray() = default;
    ArgumentArray(const ArgumentArray&) = delete;
    ArgumentArray& operator=(const ArgumentArray&) = delete;
    ~ArgumentArray() {
        if (items != nullptr) {
            w32::LocalFree(items);
        }
    }
};

}  // namespace

std::vector<std::string> CommandLineArguments() {
    std::vector<std::string> arguments;
    const wchar_t* commandLine = w32::GetCommandLineW();
    if (commandLine == nullptr || !HasArguments(commandLine)) {
        return arguments;
    }
    int count = 0;
    ArgumentArray argv;
    argv.items = w32::CommandLineToArgvW(commandLine, &count);
    if (argv.items == nullptr) {
        // Cannot be split: taken as one argument, which the rule refuses.
        arguments.push_back(w32::Utf16PtrToString(commandLine));
        return arguments;
    }
    for (int i = 1; i < count; ++i) {
        arguments.push_back(w32::Utf16PtrToString(argv.items[i]));
    }
    return arguments;
}

std::optional<StartingLink> StartLink() {
    std::vector<std::string> arguments = CommandLineArguments();
    StartArguments start = ReadStartArguments(arguments, ProductAddress());
    if (!start.logLine.empty()) {
        logger::Printf("%s", start.logLine.c_str());
    }
    if (!start.address) {
        return std::nullopt;
    }
    return StartingLink{std::move(arguments.front()), std::move(*start.address)};
}

}  // namespace shell
