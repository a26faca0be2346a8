// Reads arbitrary bytes as init_data.xml, then copies, assigns, writes and
// destroys the record, so that the owned project preferences text is freed
// exactly once whatever the parse left behind. A copy writes exactly as its
// original, and what a good file gave writes and reads back to the same
// values.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "lib/util/checked_number.h"
#include "runtime/app_init_data.h"
#include "runtime/init_data_file.h"

namespace {

// Returns the text write_init_data produces for a record. Both the copy checks and the round trip
// compare or reread this text, so it stands in for a field-by-field comparison of the whole
// record.
std::string written(const APP_INIT_DATA& aid) {
    char* buf = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buf, &size);
    if (!out) abort();
    write_init_data(out, aid);
    // The stream must be closed before buf and size are used: open_memstream brings them up to
    // date only on a flush or close. The buffer then belongs to the caller, hence the free below.
    fclose(out);
    std::string s(buf, size);
    free(buf);
    return s;
}

// Returns the parser's own code, or -1 for empty input, in which case aid is left untouched.
int parse_bytes(const void* data, size_t size, APP_INIT_DATA& aid) {
    if (!size) return -1;
    // fmemopen takes a non-const pointer, so it gets a private copy of exactly size bytes, which
    // has to outlive the stream.
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data),
                               static_cast<const uint8_t*>(data) + size);
    FILE* f = fmemopen(bytes.data(), size, "r");
    if (!f) abort();
    int retval = parse_init_data_file(f, aid);
    fclose(f);
    return retval;
}

// The tolerance is absolute near zero and relative for large values: 1e-6 at 0, about 1 at
// 1000000. Infinities are compared before the subtraction, because inf - inf is NaN and would fail
// the test even for equal values.
bool close_number(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    if (std::isinf(a) || std::isinf(b)) return a == b;
    return std::fabs(a - b) <= 1e-6 * (1 + std::fabs(a));
}

// A text reads back as written when the writer's escaping and the reader's
// stripping of blanks leave it alone.
bool plain(const char* s) {
    size_t n = strlen(s);
    // The n test keeps s[n - 1] in bounds, and an empty text counts as plain. Only the ends matter
    // here: "a b" passes, "a b " does not.
    if (n && ((unsigned char)s[0] <= ' ' || (unsigned char)s[n - 1] <= ' ')) return false;
    for (const char* p = s; *p; p++) {
        if (*p == '<' || *p == '&' || *p == '>' || (unsigned char)*p < ' ' ||
            (unsigned char)*p >= 0x7f)
            return false;
    }
    return true;
}

// Both ends are included. A NaN fails both comparisons, so it counts as out of range.
bool within(double x, double low, double high) {
    return x >= low && x <= high;
}

// The numbers that reach a command line, a timer or a status report are
// usable whatever the file held.
void check_ranges(const APP_INIT_DATA& aid) {
    const GLOBAL_PREFS& p = aid.global_prefs;
    // DBL_MAX as the upper limit still refuses infinity. INT_MAX and MAX_INT_SECONDS bound the
    // values more tightly.
    if (!within(aid.ncpus, 0, INT_MAX) || !within(aid.checkpoint_period, 0, MAX_INT_SECONDS) ||
        !within(aid.wu_cpu_time, 0, MAX_INT_SECONDS) ||
        !within(aid.starting_elapsed_time, 0, MAX_INT_SECONDS) ||
        !within(aid.fraction_done_start, 0, 1) || !within(aid.fraction_done_end, 0, 1) ||
        !within(p.cpu_usage_limit, 0, 100) || !within(p.max_bytes_sec_up, 0, DBL_MAX) ||
        !within(p.max_bytes_sec_down, 0, DBL_MAX) || !within(p.daily_xfer_limit_mb, 0, DBL_MAX))
        __builtin_trap();
}

void check_round_trip(const APP_INIT_DATA& aid) {
    const double numbers[] = {aid.user_total_credit,
                              aid.user_expavg_credit,
                              aid.host_total_credit,
                              aid.host_expavg_credit,
                              aid.resource_share_fraction,
                              aid.starting_elapsed_time,
                              aid.rsc_fpops_est,
                              aid.rsc_fpops_bound,
                              aid.rsc_memory_bound,
                              aid.rsc_disk_bound,
                              aid.computation_deadline,
                              aid.fraction_done_start,
                              aid.fraction_done_end,
                              aid.gpu_usage,
                              aid.ncpus,
                              aid.checkpoint_period,
                              aid.wu_cpu_time};
    for (double x : numbers) {
        // The negated comparison also catches NaN, which x >= 1e200 would let through. One such
        // value skips the round trip for the whole record.
        if (!(std::fabs(x) < 1e200)) return;
    }
    std::string text = written(aid);
    APP_INIT_DATA back;
    // Texts such as gpu_type and the nested records' names are written as
    // they are, so a '<' in one can spoil the written file; what does read
    // back must be what was written.
    if (parse_bytes(text.data(), text.size(), back) != 0) return;
    const double numbers_back[] = {back.user_total_credit,
                                   back.user_expavg_credit,
                                   back.host_total_credit,
                                   back.host_expavg_credit,
                                   back.resource_share_fraction,
                                   back.starting_elapsed_time,
                                   back.rsc_fpops_est,
                                   back.rsc_fpops_bound,
                                   back.rsc_memory_bound,
                                   back.rsc_disk_bound,
                                   back.computation_deadline,
                                   back.fraction_done_start,
                                   back.fraction_done_end,
                                   back.gpu_usage,
                                   back.ncpus,
                                   back.checkpoint_period,
                                   back.wu_cpu_time};
    // The two arrays are paired by position alone, so a field added to one must go at the same
    // place in the other.
    for (size_t i = 0; i < sizeof(numbers) / sizeof(numbers[0]); i++) {
        if (!close_number(numbers[i], numbers_back[i])) __builtin_trap();
    }
    if (aid.major_version != back.major_version || aid.minor_version != back.minor_version ||
        aid.release != back.release || aid.app_version != back.app_version ||
        aid.userid != back.userid || aid.teamid != back.teamid || aid.hostid != back.hostid ||
        aid.slot != back.slot || aid.client_pid != back.client_pid || aid.shm_key != back.shm_key ||
        aid.gpu_device_num != back.gpu_device_num ||
        aid.gpu_opencl_dev_index != back.gpu_opencl_dev_index ||
        aid.using_sandbox != back.using_sandbox ||
        aid.vm_extensions_disabled != back.vm_extensions_disabled ||
        aid.vbox_window != back.vbox_window)
        __builtin_trap();
    const char* texts[][2] = {
        {aid.app_name, back.app_name},       {aid.user_name, back.user_name},
        {aid.team_name, back.team_name},     {aid.wu_name, back.wu_name},
        {aid.result_name, back.result_name}, {aid.authenticator, back.authenticator},
        {aid.project_dir, back.project_dir}, {aid.gpu_type, back.gpu_type}};
    for (auto& t : texts) {
        // Only the original's text decides whether the pair is compared; one that is not plain may
        // come back different without a trap.
        if (plain(t[0]) && strcmp(t[0], t[1]) != 0) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = silence_stderr();
    (void)ready;
    if (!size) return 0;
    APP_INIT_DATA* aid = new APP_INIT_DATA;
    int retval = parse_bytes(data, size, *aid);
    // Runs whatever retval is, so the ranges must hold even after a failed parse.
    check_ranges(*aid);
    // Taken while aid still exists, as the reference for both copies after it is deleted.
    std::string original = written(*aid);

    APP_INIT_DATA* copy = new APP_INIT_DATA(*aid);
    APP_INIT_DATA* assigned = new APP_INIT_DATA;
    *assigned = *aid;
    // A second name for the same object makes the next line a self-assignment, which must not free
    // the text it is about to copy.
    APP_INIT_DATA& same = *assigned;
    *assigned = same;
    if (retval == 0) check_round_trip(*aid);
    // The source goes before the copies are written, so a copy that merely shared its preferences
    // text would now read freed memory.
    delete aid;
    if (written(*copy) != original || written(*assigned) != original) __builtin_trap();
    *copy = APP_INIT_DATA();
    // By now copy has been overwritten from a temporary that is already destroyed, so this delete
    // also tests ownership after that assignment.
    delete copy;
    delete assigned;
    return 0;
}
