/*
 * Formats the numbers of a run as one status line and writes it over the previous one.
 * progress_line puts both times through clock_text, and show_progress prints whatever text it is
 * given.
 */
#include "progress.h"

#include <cmath>

std::string clock_text(double seconds) {
    long s = seconds > 0 ? static_cast<long>(seconds) : 0;
    char buf[64];
    snprintf(buf, sizeof(buf), "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return buf;
}

std::string progress_line(double fraction, double cpu_seconds, double elapsed_seconds,
                          const std::string& state) {
    bool known = fraction >= 0 && std::isfinite(fraction);
    double f = known ? (fraction > 1 ? 1 : fraction) : 0;
    // The tiny addend keeps a product just below a whole number from losing a cell. With f held to
    // 0-1, neither string length can go negative.
    int filled = static_cast<int>(f * PROGRESS_BAR_WIDTH + 1e-9);
    std::string line =
        "[" + std::string(filled, '#') + std::string(PROGRESS_BAR_WIDTH - filled, '.') + "] ";
    char percent[32];
    if (known) {
        snprintf(percent, sizeof(percent), "%5.1f%%", f * 100);
    } else {
        snprintf(percent, sizeof(percent), "  --.-%%");
    }
    line += percent;
    line += "  cpu " + clock_text(cpu_seconds) + "  elapsed " + clock_text(elapsed_seconds) + "  " +
            state;
    return line;
}

void show_progress(FILE* out, const std::string& text) {
    fprintf(out, "\r%s\033[K", text.c_str());
    fflush(out);
}
