// The VM process (VBoxHeadless stand-in): powers the machine up, then runs
// the guest in ticks of about 100 ms. Each tick takes the state lock, reads
// the machine file afresh (other commands change it while the VM runs),
// advances the guest and its network counters, carries out controlvm's
// request and the guest script's due actions, and writes the file back.
// A second thread burns CPU at the guest's demand under the execution cap,
// as a VM's virtual CPUs run on threads of their own.
#include "vm_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <list>
#include <thread>

#include "guest_script.h"
#include "lib/fs/file_io.h"
#include "registry.h"
#include "vm_log.h"

namespace {

constexpr double TICK = 0.1;          // seconds between state updates
constexpr double SAVE_SECONDS = 0.3;  // how long "saving" and "restoring" last
constexpr double STOP_SECONDS = 0.2;  // how long "stopping" lasts

struct VM_RUN {
    SIM_HOME home;
    SIM_FAULTS faults;
    std::string settings_file;
    GUEST_SCRIPT script;
    VM_LOG log;
    pid_t child = 0;
    bool first = true;                // the guest booted from 0: an action at 0 is due
    std::atomic<float> share{0};      // CPU share the burning thread burns now
    std::atomic<bool> ending{false};  // the process is ending: its threads stop
    int start_nice = 0;               // the nice value the process started with
    std::list<std::thread> threads;   // the burning thread and those the guest asked for
    double finish_at = -1;            // saving/stopping ends then (monotonic)
    SIM_STATE finish_state = STATE_POWEROFF;
    int exit_code = 0;
    double oom_abort_at = -1;     // host out of memory: abort then (monotonic)
    double late_failure_at = -1;  // a power-up failure after start: power off then
};

void sleep_for(double secs) {
    if (secs <= 0) return;
    struct timespec ts;
    ts.tv_sec = (time_t)secs;
    ts.tv_nsec = (long)((secs - ts.tv_sec) * 1e9);
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Busy for share x period, asleep for the rest: the process's CPU use is the share.
void burn_slice(double share, double period) {
    double start = monotonic_seconds();
    volatile unsigned long spin = 0;
    while (monotonic_seconds() - start < share * period) spin = spin + 1;
    sleep_for(period - (monotonic_seconds() - start));
}

bool guest_runs(SIM_STATE s) {
    return s == STATE_RUNNING || s == STATE_LIVESNAPSHOTTING || s == STATE_DELETINGSNAPSHOTLIVE;
}

// A thread started while the VM runs sets its own priority, as a VM
// process's worker threads may: the value the process started with, whatever
// its other threads have been given since. It idles until the process ends.
void start_late_thread(VM_RUN& r) {
    r.threads.emplace_back([&r] {
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), r.start_nice);
        while (!r.ending) sleep_for(TICK);
    });
}

void stop_threads(VM_RUN& r) {
    r.ending = true;
    for (std::thread& t : r.threads) t.join();
    r.threads.clear();
}

void signal_child(VM_RUN& r, int sig) {
    if (r.child > 0) kill(r.child, sig);
}

// The guest's extra process: burns its share until the VM process ends.
void start_child(VM_RUN& r) {
    if (r.script.child_percent <= 0) return;
    pid_t parent = getpid();
    pid_t c = fork();
    if (c != 0) {
        r.child = c > 0 ? c : 0;
        return;
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    for (int fd = 3; fd < 1024; fd++) close(fd);
    for (;;) burn_slice(r.script.child_percent / 100.0, TICK);
}

void stop_child(VM_RUN& r) {
    if (r.child <= 0) return;
    kill(r.child, SIGKILL);
    waitpid(r.child, nullptr, 0);
    r.child = 0;
}

std::string shared_dir(const SIM_MACHINE& m) {
    for (const SIM_SHARED_FOLDER& f : m.shared_folders) {
        if (f.name == "shared") return f.hostpath;
    }
    return "";
}

std::string floppy_image(const SIM_MACHINE& m) {
    for (const SIM_CONTROLLER& c : m.controllers) {
        for (const SIM_ATTACHMENT& a : c.attachments) {
            if (a.type == "fdd" && !a.medium.empty()) return a.medium;
        }
    }
    return "";
}

void set_state(SIM_MACHINE& m, SIM_STATE s) {
    m.state = s;
    m.state_change_time = iso_time_now();
}

// The process is leaving: the machine no longer has a VM process.
void release_machine(SIM_MACHINE& m, SIM_STATE s) {
    set_state(m, s);
    m.vm_pid = 0;
    m.vm_start_ticks = 0;
    m.request.clear();
}

void begin_finish(VM_RUN& r, SIM_MACHINE& m, SIM_STATE during, SIM_STATE after, double secs,
                  int code) {
    set_state(m, during);
    r.finish_at = monotonic_seconds() + secs;
    r.finish_state = after;
    r.exit_code = code;
    signal_child(r, SIGSTOP);
}

void guest_powers_off(VM_RUN& r, SIM_MACHINE& m, int code) {
    r.log.line(console_state_line("Stopping"));
    r.log.line(vm_state_change_line("RUNNING", "POWERING_OFF"));
    begin_finish(r, m, STATE_STOPPING, STATE_POWEROFF, STOP_SECONDS, code);
}

void stuck_in_guru_meditation(VM_RUN& r, SIM_MACHINE& m) {
    r.log.line(vm_state_change_line("RUNNING", "GURU_MEDITATION"));
    r.log.line(console_state_line("Stuck"));
    set_state(m, STATE_GURUMEDITATION);
    signal_child(r, SIGSTOP);
}

void guru_meditation(VM_RUN& r, SIM_MACHINE& m) {
    r.log.line("!!R0: VCPU0: Guru Meditation -1617 (VERR_VMX_INVALID_VMCS_PTR)");
    stuck_in_guru_meditation(r, m);
}

void script_note(VM_RUN& r, const GUEST_ACTION& a, const std::string& what) {
    r.log.line("vbox-sim: guest script line " + std::to_string(a.line) + ": " + what);
}

// Carries out one action. Returns the exit code when the process must end at
// once (crash), else -1.
int run_action(VM_RUN& r, SIM_MACHINE& m, const GUEST_ACTION& a) {
    if (a.kind == "write" || a.kind == "append") {
        std::string dir = shared_dir(m);
        if (dir.empty()) {
            script_note(r, a, "no shared folder named 'shared'");
        } else if (guest_write_file(dir, a.file, a.text, a.kind == "append")) {
            script_note(r, a, "cannot write '" + a.file + "'");
        }
    } else if (a.kind == "log" || a.kind == "oom") {
        std::string text = a.kind == "oom" ? "EXIT_OUT_OF_MEMORY" : a.text;
        size_t start = 0;
        do {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            r.log.line("VMMDev: Guest Log: " + text.substr(start, end - start));
            start = end + 1;
        } while (start < text.size());
    } else if (a.kind == "floppy-to") {
        std::string image = floppy_image(m);
        if (image.empty() || guest_floppy_to(image, shared_dir(m), a.file))
            script_note(r, a, "cannot copy the floppy into '" + a.file + "'");
    } else if (a.kind == "shutdown") {
        guest_powers_off(r, m, a.exit_code);
    } else if (a.kind == "crash") {
        release_machine(m, STATE_ABORTED);
        return 1;
    } else if (a.kind == "guru") {
        guru_meditation(r, m);
    } else if (a.kind == "host-oom" && r.faults.version_at_least(7, 0)) {
        // 7.x stops the VM at once instead of pausing it with a warning.
        r.log.line("PGM: Failed to procure handy pages; rc=VERR_NO_PAGE_MEMORY");
        stuck_in_guru_meditation(r, m);
    } else if (a.kind == "thread") {
        start_late_thread(r);
    } else if (a.kind == "host-oom") {
        r.log.line(
            "PGM: Failed to procure handy pages; rc=VERR_NO_MEMORY rcAlloc=VINF_SUCCESS "
            "rcSeed=VINF_SUCCESS cHandyPages=0x0");
        r.log.line(
            "Console: VM runtime error: fatal=false, errorID=HostMemoryLow message=\"Unable to "
            "allocate and lock memory. The virtual machine will be paused. Please close "
            "applications to free up memory or close the VM\"");
        // A host short of memory may kill the VM before anyone polls it again.
        if (r.faults.host_oom_abort_seconds <= 0) {
            release_machine(m, STATE_ABORTED);
            return 1;
        }
        r.oom_abort_at = monotonic_seconds() + r.faults.host_oom_abort_seconds;
    }
    return -1;
}

void advance_network(const VM_RUN& r, SIM_MACHINE& m, double dt) {
    if (!m.cableconnected1 || m.nic1 == "none") return;
    double limit = 1e18;
    for (const SIM_BANDWIDTH_GROUP& g : m.bandwidth_groups) {
        if (g.name == m.nic_bandwidth_group && g.limit_bytes > 0) limit = (double)g.limit_bytes;
    }
    if (m.nicspeed1_kbps > 0) limit = std::min(limit, m.nicspeed1_kbps * 1000.0 / 8);
    m.rx_bytes += llround(std::min(r.script.net_rx_per_s, limit) * dt);
    m.tx_bytes += llround(std::min(r.script.net_tx_per_s, limit) * dt);
}

void handle_request(VM_RUN& r, SIM_MACHINE& m) {
    // A snapshot phase holds the machine for a moment: the request waits for
    // its end instead of being lost.
    if (is_snapshot_phase(m.state)) return;
    std::string req = m.request;
    m.request.clear();
    if (req == "pause" && guest_runs(m.state)) {
        r.log.line(vm_state_change_line("RUNNING", "SUSPENDING"));
        r.log.line(vm_state_change_line("SUSPENDING", "SUSPENDED"));
        r.log.line(console_state_line("Paused"));
        set_state(m, STATE_PAUSED);
        signal_child(r, SIGSTOP);
    } else if (req == "resume" && m.state == STATE_PAUSED) {
        r.log.line(vm_state_change_line("SUSPENDED", "RESUMING"));
        r.log.line(vm_state_change_line("RESUMING", "RUNNING"));
        r.log.line(console_state_line("Running"));
        set_state(m, STATE_RUNNING);
        signal_child(r, SIGCONT);
    } else if (req == "savestate" && (guest_runs(m.state) || m.state == STATE_PAUSED)) {
        r.log.line(console_state_line("Saving"));
        r.log.line(
            vm_state_change_line(m.state == STATE_PAUSED ? "SUSPENDED" : "RUNNING", "SAVING"));
        // A VM that never leaves "saving" just stays there.
        double secs = r.faults.never_leaves_saving ? 1e12 : SAVE_SECONDS;
        begin_finish(r, m, STATE_SAVING, STATE_SAVED, secs, 0);
    } else if (req == "poweroff" && (guest_runs(m.state) || m.state == STATE_PAUSED ||
                                     m.state == STATE_GURUMEDITATION)) {
        const char* from = m.state == STATE_PAUSED           ? "SUSPENDED"
                           : m.state == STATE_GURUMEDITATION ? "GURU_MEDITATION"
                                                             : "RUNNING";
        r.log.line(console_state_line("Stopping"));
        r.log.line(vm_state_change_line(from, "POWERING_OFF"));
        begin_finish(r, m, STATE_STOPPING, STATE_POWEROFF, STOP_SECONDS, 0);
    } else if (req == "acpipowerbutton" && guest_runs(m.state)) {
        guest_powers_off(r, m, 0);
    }
}

// Ends the saving or stopping phase: the last state, and the process ends.
int finish(VM_RUN& r, SIM_MACHINE& m) {
    if (r.finish_state == STATE_SAVED) {
        r.log.line(vm_state_change_line("SAVING", "SUSPENDED"));
        r.log.line(console_state_line("Saved"));
    } else {
        r.log.line(vm_state_change_line("POWERING_OFF", "OFF"));
        r.log.line(console_state_line("PoweredOff"));
    }
    r.log.line(vm_state_change_line("OFF", "DESTROYED"));
    release_machine(m, r.finish_state);
    return r.exit_code;
}

// One tick on the machine (under the lock). The process's exit code when it
// must end, else -1.
int tick_machine(VM_RUN& r, SIM_MACHINE& m, double dt) {
    double now = monotonic_seconds();
    if (r.finish_at >= 0) return now >= r.finish_at ? finish(r, m) : -1;
    if (r.late_failure_at >= 0 && now >= r.late_failure_at) {
        r.log.line(console_state_line("PoweredOff"));
        release_machine(m, STATE_POWEROFF);
        return 1;
    }
    if (r.oom_abort_at >= 0 && now >= r.oom_abort_at) {
        release_machine(m, STATE_ABORTED);
        return 1;
    }
    if (guest_runs(m.state)) {
        double before = m.guest_seconds;
        m.guest_seconds += dt;
        advance_network(r, m, dt);
        for (const GUEST_ACTION* a : due_actions(r.script, before, m.guest_seconds, r.first)) {
            int code = run_action(r, m, *a);
            if (code >= 0) return code;
            if (!guest_runs(m.state)) break;  // shut down or stuck: the rest never comes
        }
        r.first = false;
    }
    if (!m.request.empty()) handle_request(r, m);
    int cap = std::max(1, std::min(100, m.cpu_execution_cap));
    r.share = guest_runs(m.state) ? static_cast<float>(r.script.cpu_percent * cap / 1e4) : 0;
    return -1;
}

int tick(VM_RUN& r, double dt) {
    SIM_LOCK lock;
    if (lock.acquire(r.home)) return 1;
    SIM_MACHINE m;
    // A machine file that is gone or names another process: this VM is over.
    if (load_machine(r.settings_file, m) || m.vm_pid != getpid()) return 1;
    end_overdue_phase(m);
    int code = tick_machine(r, m, dt);
    // The process's threads end before its last state shows, so that no
    // one sees the VM over while its process lingers.
    if (code >= 0) stop_threads(r);
    save_machine(m);
    return code;
}

void load_script(VM_RUN& r, const std::string& base_folder) {
    std::string file = find_guest_script(base_folder);
    std::string text, error;
    if (!file.empty() && read_file_string(file.c_str(), text) == 0 &&
        parse_guest_script(text, r.script, error))
        r.log.line("vbox-sim: guest script " + file + ": " + error);
    // The run faults act as actions at their guest times.
    const struct {
        double at;
        const char* kind;
    } faults[] = {{r.faults.abort_at, "crash"},
                  {r.faults.guru_at, "guru"},
                  {r.faults.host_oom_at > 0 ? r.faults.host_oom_at : -1, "host-oom"}};
    for (const auto& f : faults) {
        if (f.at < 0) continue;
        GUEST_ACTION a;
        a.at = f.at;
        a.kind = f.kind;
        r.script.actions.push_back(a);
    }
    std::stable_sort(r.script.actions.begin(), r.script.actions.end(),
                     [](const GUEST_ACTION& a, const GUEST_ACTION& b) { return a.at < b.at; });
}

std::string vm_executable() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return "VBoxHeadless";
    std::string exe(buf, n);
    return exe.substr(0, exe.rfind('/') + 1) + "VBoxHeadless";
}

void report(int fd, const std::string& text) {
    if (fd < 0) return;
    std::string line = text + "\n";
    if (write(fd, line.data(), line.size()) < 0) {
        // startvm has gone; the VM runs on regardless
    }
}

// Powers the machine up: the log, the failure faults, starting or restoring
// to running. 0, or the process's exit status after a failure (reported).
int power_up(VM_RUN& r, double t0, int pipe_fd) {
    SIM_LOCK lock;
    SIM_MACHINE m;
    if (lock.acquire(r.home) || load_machine(r.settings_file, m) || m.vm_pid != getpid()) {
        report(pipe_fd, "fail");
        return 1;
    }
    bool restoring = m.state == STATE_RESTORING;
    r.log.open(m.folder, t0);
    r.log.header(host_vm_log_header(r.faults, vm_executable(), getpid()), restoring);
    load_script(r, m.folder.substr(0, m.folder.rfind('/')));
    r.log.line(vm_state_change_line("CREATING", "CREATED"));
    const POWER_UP_FAILURE* failure = power_up_failure(r.faults);
    if (failure && r.faults.hwvirt_after_start) {
        // The caller has been told the VM started; the failure shows in the
        // log of a VM that still reads online, then the VM goes off.
        for (const std::string& l : power_up_failure_lines(*failure, r.faults)) r.log.line(l);
        r.late_failure_at = monotonic_seconds() + r.faults.hwvirt_after_start_seconds;
        failure = nullptr;
    }
    if (const POWER_UP_FAILURE* f = failure) {
        for (const std::string& l : power_up_failure_lines(*f, r.faults)) r.log.line(l);
        release_machine(m, restoring ? STATE_SAVED : STATE_POWEROFF);
        save_machine(m);
        report(pipe_fd, std::string("fail ") + f->vrc);
        return 1;
    }
    if (restoring) {
        r.log.line(vm_state_change_line("CREATED", "LOADING"));
        lock.release();
        sleep_for(SAVE_SECONDS);  // "restoring" lasts long enough to be seen
        if (lock.acquire(r.home) || load_machine(r.settings_file, m) || m.vm_pid != getpid()) {
            report(pipe_fd, "fail");
            return 1;
        }
        r.log.line(vm_state_change_line("LOADING", "SUSPENDED"));
        r.log.line(vm_state_change_line("SUSPENDED", "RESUMING"));
        r.log.line(vm_state_change_line("RESUMING", "RUNNING"));
        r.first = false;
    } else {
        r.log.line(vm_state_change_line("CREATED", "POWERING_ON"));
        r.log.line(vm_state_change_line("POWERING_ON", "RUNNING"));
        m.guest_seconds = 0;
    }
    r.log.line(console_state_line("Running"));
    r.log.line("VBoxHeadless: starting event loop");
    m.rx_bytes = m.tx_bytes = 0;
    m.request.clear();
    set_state(m, STATE_RUNNING);
    save_machine(m);
    return 0;
}

}  // namespace

int vm_process_main(int argc, char** argv) {
    double t0 = monotonic_seconds();
    VM_RUN r;
    int pipe_fd = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--settings")) {
            r.settings_file = argv[i + 1];
        } else if (!strcmp(argv[i], "--startpipe")) {
            pipe_fd = atoi(argv[i + 1]);
        } else if (strcmp(argv[i], "--startvm") != 0) {
            fprintf(stderr, "VBoxHeadless: error: Invalid parameter '%s'\n", argv[i]);
            return 2;
        }
    }
    if (r.settings_file.empty()) {
        fprintf(stderr, "Usage: VBoxHeadless --startvm <uuid> --settings <file>\n");
        return 2;
    }
    if (sim_home_from_env(r.home)) return 1;
    r.start_nice = getpriority(PRIO_PROCESS, 0);
    r.faults.load(r.home);
    signal(SIGPIPE, SIG_IGN);
    int code = power_up(r, t0, pipe_fd);
    if (code) return code;
    report(pipe_fd, "ok");
    if (pipe_fd >= 0) close(pipe_fd);
    start_child(r);
    r.threads.emplace_back([&r] {
        while (!r.ending) burn_slice(r.share, TICK);
    });
    double last = monotonic_seconds();
    for (;;) {
        double start = monotonic_seconds();
        code = tick(r, start - last);
        last = start;
        if (code >= 0) break;
        sleep_for(TICK - (monotonic_seconds() - start));
    }
    stop_threads(r);
    stop_child(r);
    return code;
}
