// Peak memory of one page call with a large message: decode, look the method
// up, build the reply. Run by scripts/bench.sh; prints the figures, asserts
// nothing. Each case runs in a child process of its own so that the peak
// resident size of one does not hide another's.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "internal/lock/lock.h"
#include "webview/bindings.h"
#include "webview/bridgetext.h"
#include "webview/rpcmessage.h"

// Every allocation of the process is counted, so the heap's peak during the
// call can be read apart from what was live before it.
namespace {
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

void* Allocate(std::size_t n) {
    // A header in front of each block remembers its size for the release.
    constexpr std::size_t header = alignof(std::max_align_t);
    void* p = std::malloc(n + header);
    if (!p) throw std::bad_alloc();
    *static_cast<std::size_t*>(p) = n;
    const std::size_t now = liveBytes += n;
    std::size_t peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(p) + header;
}

void Release(void* q) noexcept {
    if (!q) return;
    constexpr std::size_t header = alignof(std::max_align_t);
    void* p = static_cast<char*>(q) - header;
    liveBytes -= *static_cast<std::size_t*>(p);
    std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

namespace {

constexpr std::size_t kMessageBytes = 10u << 20;

// {"id":1,"params":[1,1,1,...]} of about kMessageBytes.
std::string OneCharacterParams() {
    std::string s = R"({"id":1,"params":[1)";
    s.reserve(kMessageBytes + 16);
    while (s.size() + 4 < kMessageBytes) s += ",1";
    return s + "]}";
}

// {"id":1,"params":["aaaa..."]} of about kMessageBytes.
std::string OneStringParam() {
    std::string s = R"({"id":1,"params":[")";
    s.append(kMessageBytes - s.size() - 3, 'a');
    return s + "\"]}";
}

long PeakResidentKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// In the child: the whole page call on `text`, then the figures.
int Measure(const char* name, std::string (*make)()) {
    const std::string text = make();
    const long rssBefore = PeakResidentKiB();
    const std::size_t heapBefore = liveBytes.load();
    peakBytes = heapBefore;

    locks::Lock m;
    const webview::bindingTable bindings;
    webview::rpcMessage msg;
    if (auto err = webview::DecodeRpcMessage(text, msg)) {
        std::fprintf(stderr, "%s: %s\n", name, err->message.c_str());
        return 1;
    }
    const std::string idText = webview::CallNumberText(msg.ID);
    const webview::bindingResult result = webview::callbinding(m, bindings, msg.ID, msg.Method, msg.Params);
    const std::string script = webview::ReplyScript(idText, webview::ReplyValueJson(result));

    const double mib = 1024.0 * 1024.0;
    std::printf(
        "%-22s message %6.1f MiB  heap during the call %7.1f MiB  peak RSS %7.1f MiB "
        "(%+.1f MiB over the text)\n",
        name, static_cast<double>(text.size()) / mib, static_cast<double>(peakBytes.load() - heapBefore) / mib,
        static_cast<double>(PeakResidentKiB()) / 1024.0, static_cast<double>(PeakResidentKiB() - rssBefore) / 1024.0);
    std::fflush(stdout);
    return script.empty() ? 1 : 0;
}

int InChild(const char* name, std::string (*make)()) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) std::_Exit(Measure(name, make));
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main() {
    int failed = 0;
    failed |= InChild("one-character params", OneCharacterParams);
    failed |= InChild("one string param", OneStringParam);
    return failed;
}
