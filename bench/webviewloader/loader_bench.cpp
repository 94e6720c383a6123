// Mapping the carried WebView2Loader.dll from memory against the system loader
// loading the same bytes from a file, in one process, alternating round by
// round. Each round maps into fresh memory (the previous copy is released
// first, outside the timed part) and times the load through process attach.
// Then times the carried file's placing: written into a fresh folder, and
// found verified there on a later start. Prints medians; nothing is asserted.
//
//   webviewloader_bench.exe [rounds]     (default 200; run under Wine or Windows)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "webviewloader/carriedfile.h"
#include "webviewloader/carriedimage.h"
#include "webviewloader/memorymodule.h"

namespace {

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to, const LARGE_INTEGER& frequency) {
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::wstring WriteCopy(std::span<const std::uint8_t> bytes) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::wstring path = std::wstring(folder) + L"loomstead-bench-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(path.c_str(), nullptr);
    path += L"WebView2Loader.dll";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    const auto image = webviewloader::CarriedImage();
    if (image.empty()) {
        std::fprintf(stderr, "built without a carried WebView2Loader.dll: nothing to measure\n");
        return 2;
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const std::wstring path = WriteCopy(image);

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    std::vector<double> memory, disk, ratios;
    // One untimed round of each warms the file cache and the imported libraries.
    for (int round = -1; round < rounds; ++round) {
        LARGE_INTEGER t0, t1, t2, t3;
        QueryPerformanceCounter(&t0);
        auto mapped = webviewloader::MemoryModule::Load(image);
        QueryPerformanceCounter(&t1);
        if (mapped.err) {
            std::fprintf(stderr, "mapping failed: %s\n", mapped.err->message.c_str());
            return 1;
        }
        mapped.value.reset();

        QueryPerformanceCounter(&t2);
        HMODULE loaded = LoadLibraryExW(path.c_str(), nullptr, 0);
        QueryPerformanceCounter(&t3);
        if (loaded == nullptr) {
            std::fprintf(stderr, "LoadLibraryExW failed: %lu\n", GetLastError());
            return 1;
        }
        FreeLibrary(loaded);
        if (round < 0) continue;
        memory.push_back(Seconds(t0, t1, frequency));
        disk.push_back(Seconds(t2, t3, frequency));
        ratios.push_back(memory.back() / disk.back());
    }
    DeleteFileW(path.c_str());

    // The carried file's own steps: placing it in a folder where it is
    // missing (write, flush, move, verify), and finding it there verified.
    std::wstring folder = path.substr(0, path.rfind(L'\\'));
    std::vector<double> first, again;
    for (int round = -1; round < rounds; ++round) {
        const std::wstring fresh = folder + L"\\round";
        LARGE_INTEGER t0, t1, t2, t3;
        QueryPerformanceCounter(&t0);
        auto placed = webviewloader::PlaceCarriedFile(fresh, image);
        QueryPerformanceCounter(&t1);
        if (placed.err || !placed.value.Written()) {
            std::fprintf(stderr, "placing the file failed: %s\n",
                         placed.err ? placed.err->message.c_str() : "not written");
            return 1;
        }
        placed = {};
        QueryPerformanceCounter(&t2);
        auto found = webviewloader::PlaceCarriedFile(fresh, image);
        QueryPerformanceCounter(&t3);
        if (found.err || found.value.Written()) {
            std::fprintf(stderr, "finding the file failed\n");
            return 1;
        }
        found = {};
        DeleteFileW((fresh + L"\\WebView2Loader.dll").c_str());
        RemoveDirectoryW(fresh.c_str());
        if (round < 0) continue;
        first.push_back(Seconds(t0, t1, frequency));
        again.push_back(Seconds(t2, t3, frequency));
    }
    RemoveDirectoryW(folder.c_str());

    const double m = Median(memory), d = Median(disk);
    std::printf("rounds: %d\n", rounds);
    std::printf("median map from memory:  %.1f us\n", m * 1e6);
    std::printf("median LoadLibrary:      %.1f us\n", d * 1e6);
    std::printf("ratio of medians:        %.3f\n", m / d);
    std::printf("median of round ratios:  %.3f\n", Median(ratios));
    std::printf("median carried file written and verified: %.1f us\n", Median(first) * 1e6);
    std::printf("median carried file found verified:       %.1f us\n", Median(again) * 1e6);
    return 0;
}
