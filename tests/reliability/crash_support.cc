/*
 * Runs a slot-runner session in the background and gives a test the means to interrupt it at a
 * chosen moment. The session's pid is the shared state: starting sets it, and reaping or killing
 * sets it back to 0, which turns later calls into no-ops. Other processes are found by scanning
 * /proc, since they need not be children of the caller. The watch must be opened before it is
 * waited on; it wakes on inotify events and then reads what was appended to the calls log.
 * Deadlines are in real seconds, whatever rate the session runs at.
 */
#include "crash_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "e2e/e2e_harness.h"
#include "e2e/summary_json.h"
#include "lib/text/text_stream.h"
#include "lib/xml/xml_reader.h"

namespace {

// A host with hardware virtualisation, as a volunteer's usually is.
const char HOST_PROCESSOR_FEATURES[] =
    "fpu vme de pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov pat pse36 clflush mmx fxsr "
    "sse sse2 ht syscall nx lm constant_tsc pni ssse3 cx16 sse4_1 sse4_2 popcnt aes avx vmx";

}  // namespace

// Whole seconds plus the nanosecond part: 12 s and 500000000 ns give 12.5. Being monotonic, it
// keeps deadlines right when the wall clock is changed.
double crash_now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

int crash_start_session(const CRASH_SESSION_SPEC& spec, const std::string& run_dir,
                        CRASH_SESSION& session) {
    char rate[64];
    // A speed of 10 gives "+0 x10": no offset from the present time, and a clock running ten times
    // as fast.
    snprintf(rate, sizeof(rate), "+0 x%g", spec.speed);
    std::vector<std::string> argv = {"faketime",
                                     "-m",
                                     "-f",
                                     rate,
                                     SLOT_RUNNER_BIN,
                                     "--json",
                                     "--slot-dir",
                                     spec.slot_dir,
                                     "--collect-dir",
                                     spec.collect_dir,
                                     "--program",
                                     TESSARON_BIN,
                                     "--scenario",
                                     spec.scenario,
                                     "--max-runs",
                                     "1"};
    if (!spec.job_dir.empty()) {
        argv.push_back("--job");
        argv.push_back(spec.job_dir);
    }
    if (spec.timeout > 0) {
        char t[64];
        snprintf(t, sizeof(t), "%g", spec.timeout);
        argv.push_back("--timeout");
        argv.push_back(t);
    }
    argv.push_back("--p-features");
    argv.push_back(HOST_PROCESSOR_FEATURES);
    argv.insert(argv.end(), spec.runner_args.begin(), spec.runner_args.end());
    // Everything after "--" is meant for tessaron, so this block has to stay last; a slot-runner
    // option appended below it would land on the wrong side.
    if (!spec.tessaron_args.empty()) {
        argv.push_back("--");
        argv.insert(argv.end(), spec.tessaron_args.begin(), spec.tessaron_args.end());
    }
    session.out_file = run_dir + "/runner-out.json";
    session.err_file = run_dir + "/runner-err.txt";
    pid_t pid =
        e2e_start_in_group(run_dir, argv, spec.home_dir, session.out_file, session.err_file);
    // On failure session.pid is left as it was, so a fresh session stays at 0 and the wait and
    // kill functions do nothing with it.
    if (pid < 0) return -1;
    session.pid = pid;
    session.started = crash_now();
    return 0;
}

bool crash_wait_session(CRASH_SESSION& session, double real_timeout) {
    if (session.pid <= 0) return true;
    double deadline = crash_now() + real_timeout;
    for (;;) {
        int wstatus = 0;
        if (waitpid(session.pid, &wstatus, WNOHANG) == session.pid) {
            // Once reaped, the number may be given to another process. Clearing it keeps a later
            // group kill from hitting a stranger.
            session.pid = 0;
            return true;
        }
        // On timeout the pid is kept, so the caller can wait again or kill the group.
        if (crash_now() > deadline) return false;
        usleep(10000);
    }
}

void crash_kill_session_group(CRASH_SESSION& session) {
    if (session.pid <= 0) return;
    // The negative pid addresses the whole process group, which works because the session was
    // started as the leader of its own. Only the leader is reaped below.
    kill(-session.pid, SIGKILL);
    waitpid(session.pid, nullptr, 0);
    session.pid = 0;
}

pid_t crash_runner_pid(const CRASH_SESSION& session) {
    if (session.pid <= 0) return 0;
    DIR* d = opendir("/proc");
    if (!d) return 0;
    pid_t found = 0;
    while (struct dirent* e = readdir(d)) {
        pid_t pid = atoi(e->d_name);
        if (pid <= 0) continue;
        // "pid (comm) state ppid ..."
        std::string stat = e2e_file_text(std::string("/proc/") + e->d_name + "/stat");
        // The name in parentheses may itself contain a parenthesis, so the last ')' is taken as
        // its end. A process that vanished during the scan gives no such text and is skipped.
        size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        if (stat.substr(open + 1, close - open - 1) != "slot-runner") continue;
        // In "812 (slot-runner) S 800" the ')' is at 16, the state at 18 and the parent's pid at
        // 20, hence close + 4.
        if (atoi(stat.c_str() + close + 4) != session.pid) continue;
        found = pid;
        break;
    }
    closedir(d);
    return found;
}

bool crash_process_alive(pid_t pid) {
    std::string stat = e2e_file_text("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    char state = stat[close + 2];
    return state != 'Z' && state != 'X' && state != 'x';
}

pid_t crash_find_job(const std::string& slot_dir) {
    // The cwd link in /proc holds a resolved absolute path, so the slot's path is resolved too
    // before the two are compared as strings.
    std::string wanted = std::filesystem::weakly_canonical(slot_dir).string();
    std::string program = std::filesystem::path(TESSARON_BIN).filename().string();
    DIR* d = opendir("/proc");
    if (!d) return 0;
    pid_t found = 0;
    while (struct dirent* e = readdir(d)) {
        pid_t pid = atoi(e->d_name);
        if (pid <= 0) continue;
        std::string base = std::string("/proc/") + e->d_name;
        char cwd[4096];
        ssize_t n = readlink((base + "/cwd").c_str(), cwd, sizeof(cwd) - 1);
        if (n <= 0) continue;
        cwd[n] = 0;
        if (wanted != cwd) continue;
        // argv[0] up to its NUL.
        std::string argv0 = e2e_file_text(base + "/cmdline").c_str();
        if (std::filesystem::path(argv0).filename().string() != program) continue;
        // A zombie must not be returned as the running job.
        if (!crash_process_alive(pid)) continue;
        found = pid;
        break;
    }
    closedir(d);
    return found;
}

bool crash_kill_and_wait(pid_t pid) {
    if (pid <= 0) return true;
    kill(pid, SIGKILL);
    double deadline = crash_now() + 10;
    // Polled through /proc rather than waitpid, which works only for the caller's own children. A
    // zombie its parent has not reaped yet already counts as gone.
    while (crash_process_alive(pid)) {
        if (crash_now() > deadline) return false;
        usleep(2000);
    }
    return true;
}

int crash_read_checkpoint(const std::string& path, VBOX_CHECKPOINT& cp) {
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return -108;
    TEXT_STREAM stream;
    stream.init_file(f);
    XML_READER xp(&stream);
    cp.clear();
    int retval = cp.parse(xp);
    fclose(f);
    return retval;
}

CRASH_WATCH::~CRASH_WATCH() {
    if (fd_ >= 0) close(fd_);
}

int CRASH_WATCH::open(const std::string& slot_dir, const std::string& home_dir) {
    // Non-blocking, because arm and wait both read until the queue is empty and would otherwise
    // hang on the last read.
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return -1;
    if (inotify_add_watch(fd_, slot_dir.c_str(), IN_CREATE | IN_MOVED_TO) < 0) return -1;
    if (inotify_add_watch(fd_, home_dir.c_str(), IN_MODIFY | IN_CREATE) < 0) return -1;
    // Must be set before arm, which takes the log's present size as the starting offset.
    calls_log_ = home_dir + "/vbox-sim-calls.log";
    arm();
    return 0;
}

void CRASH_WATCH::arm() {
    char buf[65536];
    // The queue is drained before the size is taken. A line logged between the two steps costs one
    // needless scan; in the opposite order its event would be thrown away while its text still
    // counted as new.
    while (read(fd_, buf, sizeof(buf)) > 0) {
    }
    struct stat st;
    calls_offset_ = stat(calls_log_.c_str(), &st) == 0 ? st.st_size : 0;
    partial_line_.clear();
}

// New whole lines of the calls log: "pid TAB program TAB -q TAB snapshot TAB
// vm TAB take|delete ..." or "... -q TAB unregistervm TAB vm ...".
CRASH_EVENT CRASH_WATCH::scan_calls_log(CRASH_EVENT::KIND wanted) {
    CRASH_EVENT ev;
    FILE* f = fopen(calls_log_.c_str(), "rb");
    if (!f) return ev;
    fseeko(f, calls_offset_, SEEK_SET);
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
        // A read may end in the middle of a line. The tail stays here and is completed by the next
        // scan, while the offset moves past every byte read.
        partial_line_.append(buf, n);
        calls_offset_ += (long long)n;
    }
    fclose(f);
    size_t start = 0;
    for (size_t end; (end = partial_line_.find('\n', start)) != std::string::npos;
         start = end + 1) {
        std::string line = partial_line_.substr(start, end - start);
        // One scan reports the first match only; the loop goes on just to move start past the
        // remaining whole lines, which are then dropped.
        if (ev.kind != CRASH_EVENT::NONE) continue;
        std::vector<std::string> f;
        size_t s = 0;
        for (size_t t; (t = line.find('\t', s)) != std::string::npos; s = t + 1) {
            f.push_back(line.substr(s, t - s));
        }
        f.push_back(line.substr(s));
        // Tab-separated fields: 0 is the pid, 1 the program, 3 the subcommand and, for a snapshot,
        // 5 the action.
        if (f.size() < 4 || f[1] != "VBoxManage") continue;
        if (wanted == CRASH_EVENT::FINISH_REMOVAL) {
            if (f[3] == "unregistervm") ev.kind = CRASH_EVENT::FINISH_REMOVAL;
        } else if (f.size() >= 6 && f[3] == "snapshot") {
            if (f[5] == "take") ev.kind = CRASH_EVENT::SNAPSHOT_TAKE;
            if (f[5] == "delete") ev.kind = CRASH_EVENT::SNAPSHOT_DELETE;
        }
        if (ev.kind != CRASH_EVENT::NONE) ev.command_pid = atoi(f[0].c_str());
    }
    partial_line_.erase(0, start);
    return ev;
}

CRASH_EVENT CRASH_WATCH::wait(CRASH_EVENT::KIND wanted, double real_timeout) {
    const std::string temp = std::string(VBOX_CHECKPOINT_FILENAME) + ".tmp";
    double deadline = crash_now() + real_timeout;
    alignas(struct inotify_event) char buf[65536];
    for (;;) {
        double left = deadline - crash_now();
        if (left <= 0) return CRASH_EVENT();
        struct pollfd p = {fd_, POLLIN, 0};
        // The added millisecond keeps a remainder such as 0.0004 s from becoming a zero timeout
        // and a busy loop. A timeout or an interrupted poll goes back to the deadline check.
        if (poll(&p, 1, (int)(left * 1000) + 1) <= 0) continue;
        bool calls_changed = false;
        ssize_t n;
        while ((n = read(fd_, buf, sizeof(buf))) > 0) {
            for (char* q = buf; q < buf + n;) {
                auto* e = reinterpret_cast<struct inotify_event*>(q);
                // An event without a name has len 0 and no name bytes to read.
                std::string name = e->len ? e->name : "";
                if (wanted == CRASH_EVENT::CHECKPOINT_TEMP && name == temp &&
                    (e->mask & IN_CREATE)) {
                    CRASH_EVENT ev;
                    ev.kind = CRASH_EVENT::CHECKPOINT_TEMP;
                    return ev;
                }
                if (name == "vbox-sim-calls.log") calls_changed = true;
                // Records vary in length: len counts the name with its padding.
                q += sizeof(struct inotify_event) + e->len;
            }
        }
        // Scanned once after the queue is drained, so a burst of log writes costs a single pass.
        if (calls_changed && wanted != CRASH_EVENT::CHECKPOINT_TEMP) {
            CRASH_EVENT ev = scan_calls_log(wanted);
            if (ev.kind != CRASH_EVENT::NONE) return ev;
        }
    }
}

double crash_trickle_elapsed(const std::string& summary_json) {
    E2E_JSON j;
    if (e2e_json_parse(summary_json, j)) return -1;
    double best = -1;
    // The largest value is kept, not the last, so the order of the trickles does not matter.
    for (const E2E_JSON& t : j["trickles"].items) {
        double v = e2e_element_value(t["text"].text, "cpu_time");
        if (v > best) best = v;
    }
    return best;
}

void crash_remove_segment(const std::string& slot_dir) {
    std::string init = e2e_file_text(slot_dir + "/init_data.xml");
    if (e2e_element_text(init, "shm_key").empty()) return;
    key_t key = (key_t)e2e_element_value(init, "shm_key");
    // Key 0 is IPC_PRIVATE, for which shmget would create a new segment instead of finding one; -1
    // is what ftok returns on failure.
    if (key == -1 || key == 0) return;
    // Size 0 and no flags look up an existing segment without creating it.
    int id = shmget(key, 0, 0);
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);
}

int crash_copy_files(const std::string& from, const std::string& to) {
    std::error_code ec;
    std::filesystem::create_directories(to, ec);
    for (const auto& e : std::filesystem::directory_iterator(from, ec)) {
        // Subfolders are skipped, so the copy is flat. The first file that fails ends it, leaving
        // those already copied in place.
        if (!e.is_regular_file()) continue;
        std::filesystem::copy_file(e.path(), to + "/" + e.path().filename().string(),
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) return -1;
    }
    // Reports a source folder that could not be opened, for which the loop body never runs.
    return ec ? -1 : 0;
}
