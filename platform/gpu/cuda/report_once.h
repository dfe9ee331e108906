// Which errors a call site has reported: each error code once per site, so
// that a frame failing the same way every time does not flood the terminal,
// while a new kind of failure at the same site is still named.
#pragma once

namespace gpu::cuda {

struct ReportedCodes {
    int codes[8];
    int count;
};

// True the first time `code` is seen here (and remembers it). A site that
// has seen eight different codes reports no more.
inline bool firstReport(ReportedCodes& seen, int code) {
    for (int i = 0; i < seen.count; ++i)
        if (seen.codes[i] == code) return false;
    if (seen.count == 8) return false;
    seen.codes[seen.count++] = code;
    return true;
}

}  // namespace gpu::cuda
