// SPDX-License-Identifier: GPL-3.0-or-later
// The privileged helper's request reader over any bytes a user may type at
// it: lines never longer than the limit, and every request it accepts within
// the helper's limits, an echo to one host or the speed-check port, and the
// same request again when written as the program writes it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "probe/protocol.h"
#include "probe/request.h"

namespace {

void check(std::string_view line, bool tooLong) {
    if (line.size() > probe::kMaxLine || (tooLong && !line.empty())) std::abort();
    if (tooLong) return;
    probe::Request request;
    if (probe::ParseRequest(line, request)) return;
    for (const char c : line)
        if ((c < ' ' || c > '~') && c != '\r') std::abort();
    if (request.kind == probe::Request::Kind::Listen) {
        if (line.find("19") == std::string_view::npos || line.find("tcp") == std::string_view::npos) std::abort();
        return;
    }
    const probe::EchoRequest& e = request.echo;
    if ((e.v6 ? !probe::MayProbe6(e.address6) : !probe::MayProbe(e.address)) || e.ttl > 255 || e.size > probe::kMaxDataSize || e.timeoutMs < 1 ||
        e.timeoutMs > probe::kMaxTimeoutMs || e.tos > 255)
        std::abort();
    probe::Request again;
    const std::string written = probe::FormatEchoRequest(e);
    if (written.size() > probe::kMaxLine || probe::ParseRequest(written, again) ||
        again.kind != probe::Request::Kind::Echo || !(again.echo == e))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    probe::LineReader reader;
    for (std::size_t i = 0; i < size; ++i)
        if (reader.Take(static_cast<char>(data[i]))) check(reader.Line(), reader.TooLong());
    return 0;
}
