// The harness runs slot-runner as a child with its own environment, so the
// test process's PATH and VBOX_USER_HOME stay untouched and cases may share a
// process when run by hand. Its own VBoxManage queries are left out of
// sim_calls() by pid.
#include "e2e/e2e_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "e2e/summary_json.h"
#include "lib/util/clock.h"
#include "lib/util/md5.h"
#include "support/calls_log_fields.h"
#include "support/faketime_clock.h"

namespace {

// What vbox-sim needs of a disk image is that it exists; a VDI header's
// first bytes make the stand-in look like what a project ships.
const char STAND_IN_IMAGE[] = "<<< Oracle VM VirtualBox Disk Image >>>\n";

// The vmx flag at the end is what marks the processor as having hardware virtualisation; run_job
// passes the whole list to slot-runner.
const char HOST_PROCESSOR_FEATURES[] =
    "fpu vme de pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov pat pse36 clflush mmx fxsr "
    "sse sse2 ht syscall nx lm constant_tsc pni ssse3 cx16 sse4_1 sse4_2 popcnt aes avx vmx";

// A file that cannot be opened reads as empty, and callers rely on that for logs not yet written
// and processes already gone. Reading on to the end, without asking for the size first, also suits
// /proc, whose files report a size of 0.
std::string read_text(const std::string& path) {
    std::string s;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return s;
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

// A final newline adds no empty line, but empty lines inside the text are kept: "a\n\nb\n" gives
// "a", "" and "b". A last line without a newline counts as well.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The range is half open, and an empty one is false, so "()" is not taken for a pid.
bool all_digits(const std::string& s, size_t from, size_t to) {
    if (from >= to || to > s.size()) return false;
    for (size_t i = from; i < to; i++) {
        if (s[i] < '0' || s[i] > '9') return false;
    }
    return true;
}

// "HH:MM:SS (pid): " at `at`; its length, or 0.
size_t time_pid_prefix(const std::string& line, size_t at) {
    // The length is tested first, which keeps the fixed offsets below inside the line. For
    // "12:34:56 (78): x" at 0 the bracket closes at 12 and the result is 15, the index of the x.
    if (line.size() < at + 10 || line[at + 2] != ':' || line[at + 5] != ':' ||
        !all_digits(line, at, at + 2) || !all_digits(line, at + 3, at + 5) ||
        !all_digits(line, at + 6, at + 8) || line[at + 8] != ' ' || line[at + 9] != '(') {
        return 0;
    }
    size_t close = line.find("): ", at + 10);
    if (close == std::string::npos || !all_digits(line, at + 10, close)) return 0;
    return close + 3 - at;
}

// The wrapper's "YYYY-MM-DD HH:MM:SS (pid): " and the runtime's
// "HH:MM:SS (pid): " are both stamps, not part of the message.
std::string without_prefix(const std::string& line) {
    // The date and its space take 11 characters, so the time is looked for at 11. If none follows,
    // the line is tried again from 0, and a line without any stamp comes back unchanged.
    if (line.size() > 11 && line[4] == '-' && line[7] == '-' && line[10] == ' ' &&
        all_digits(line, 0, 4) && all_digits(line, 5, 7) && all_digits(line, 8, 10)) {
        size_t n = time_pid_prefix(line, 11);
        if (n) return line.substr(11 + n);
    }
    size_t n = time_pid_prefix(line, 0);
    return n ? line.substr(n) : line;
}

// Whether /proc shows pid as a process that has not ended: there, and
// neither a zombie nor dead.
bool pid_not_ended(int pid) {
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    // The process name stands in brackets before the state and may itself contain spaces or
    // brackets, so the last closing bracket is the one to count from. A process that is gone reads
    // as empty text and ends here.
    size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    char state = stat[close + 2];
    return state != 'Z' && state != 'X';
}

bool pid_is_vm_process(int pid) {
    if (!pid_not_ended(pid)) return false;
    // The pid may have been reused since the calls log named it.
    std::string cmdline = read_text("/proc/" + std::to_string(pid) + "/cmdline");
    // The arguments in cmdline are separated by null bytes, which std::string keeps, so the search
    // covers the whole command line and not just the program's path.
    return cmdline.find("VBoxHeadless") != std::string::npos;
}

// The fallback stands for a value that was not reported. Callers pass -1 where 0 could be a real
// reading, as for CPU times and the fraction done, and 0 for signals and counts.
double number_or(const E2E_JSON& v, double fallback) {
    return v.kind == E2E_JSON::NUMBER ? v.number : fallback;
}

void fill_run(const E2E_JSON& j, E2E_RUN& r) {
    const E2E_JSON& status = j["exit_status"];
    // An exit status that is not a number means the run did not exit by itself; exit_status is
    // then -1, and signal may tell more.
    r.exited = status.kind == E2E_JSON::NUMBER;
    r.exit_status = r.exited ? (int)status.number : -1;
    r.signal = (int)number_or(j["signal"], 0);
    r.timed_out = j["timed_out"].kind == E2E_JSON::TRUE_VALUE;
    // The flag is kept apart from the text, so a finish call with an empty text still differs from
    // no call at all. The temporary exit below is treated the same way.
    r.finish_called = j["finish_called"].kind == E2E_JSON::STRING;
    r.finish_text = j["finish_called"].text;
    r.temporary_exit = j["temporary_exit"].kind == E2E_JSON::STRING;
    r.temporary_exit_text = j["temporary_exit"].text;
    r.status_messages = (int)number_or(j["status_messages"], 0);
    r.current_cpu_time = number_or(j["current_cpu_time"], -1);
    r.checkpoint_cpu_time = number_or(j["checkpoint_cpu_time"], -1);
    r.fraction_done = number_or(j["fraction_done"], -1);
    r.other_pid = (int)number_or(j["other_pid"], 0);
    r.bytes_sent = number_or(j["bytes_sent"], 0);
    r.bytes_received = number_or(j["bytes_received"], 0);
}

void fill_session(const E2E_JSON& j, E2E_SESSION& s) {
    for (const E2E_JSON& run : j["runs"].items) {
        s.runs.emplace_back();
        fill_run(run, s.runs.back());
    }
    for (const E2E_JSON& t : j["trickles"].items) {
        s.trickles.push_back({(int)number_or(t["run"], 0), t["text"].text});
    }
    for (const E2E_JSON& u : j["uploads"].items) {
        E2E_UPLOAD up;
        up.run = (int)number_or(u["run"], 0);
        up.name = u["name"].text;
        up.status = (int)number_or(u["status"], 0);
        // The summary gives the path of the collected copy, and the content is read at once, so
        // later changes to that file do not alter the session.
        if (!u["collected"].text.empty()) up.collected_text = read_text(u["collected"].text);
        s.uploads.push_back(up);
    }
    for (const E2E_JSON& a : j["announcements"].items) s.announcements.push_back(a["text"].text);
}

// Pids of the VBoxManage runs the harness made itself.
std::set<int>& harness_pids() {
    // sim_output adds to this set and sim_calls reads it. It lives as long as the process, so the
    // tests that run in one process share it.
    static std::set<int> pids;
    return pids;
}

// Runs vbox-sim's VBoxManage on the home; its standard output.
std::string sim_output(const std::string& home, const std::string& out_file,
                       const std::vector<std::string>& args) {
    std::string prog = std::string(SIM_BIN_DIR) + "/VBoxManage";
    std::vector<std::string> argv = {prog, "-q"};
    argv.insert(argv.end(), args.begin(), args.end());
    // The argument and environment arrays are built before the fork, so the child has little left
    // to do but redirect and exec.
    std::vector<char*> cargv = e2e_pointers(argv);
    std::vector<std::string> env = e2e_child_environment(home);
    std::vector<char*> envp = e2e_pointers(env);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return "";
    if (pid == 0) {
        int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int null_fd = open("/dev/null", O_RDWR);
        // _exit leaves the child without running the exit handlers it inherited from the test
        // process.
        if (out < 0 || null_fd < 0) _exit(127);
        dup2(null_fd, 0);
        dup2(out, 1);
        dup2(null_fd, 2);
        execve(prog.c_str(), cargv.data(), envp.data());
        _exit(127);
    }
    // exec keeps the pid, so this is the number under which sim_calls finds the query in the calls
    // log and leaves it out.
    harness_pids().insert(pid);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    return read_text(out_file);
}

// The VM processes the stand-in started in the home, by the calls log.
std::vector<int> vm_process_pids(const std::string& home) {
    std::vector<int> pids;
    for (const std::string& line : split_lines(read_text(home + "/vbox-sim-calls.log"))) {
        std::vector<std::string> f = split_calls_log_line(line);
        // The log's first field is the pid and the second the program. Processes that have since
        // ended are listed too, so callers test each pid before they act on it.
        if (f.size() >= 2 && f[1] == "VBoxHeadless") pids.push_back(atoi(f[0].c_str()));
    }
    return pids;
}

// A killed VM process that is still being torn down has lost its command
// line but not yet its /proc entry, and vbox-sim still counts it as running
// (as VirtualBox's service does until the process is gone). Waited out, up
// to a bound, before the VM's state is read.
void wait_for_exiting_vm_processes(const std::string& home) {
    // One deadline serves all the pids: the whole wait is bounded at about 10 seconds, not 10 for
    // each process.
    double deadline = now_seconds() + 10;
    for (int pid : vm_process_pids(home)) {
        std::string cmdline = "/proc/" + std::to_string(pid) + "/cmdline";
        for (;;) {
            // A process that has gone or is a zombie needs no wait, and one that still has its
            // command line is simply running. Only the state between the two is waited out.
            bool exiting = pid_not_ended(pid) && read_text(cmdline).empty();
            if (!exiting || now_seconds() > deadline) break;
            usleep(20000);
        }
    }
}

}  // namespace

std::string e2e_file_text(const std::string& path) {
    return read_text(path);
}

std::vector<std::string> e2e_lines(const std::string& text) {
    return split_lines(text);
}

bool e2e_path_exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a symbolic link counts as existing even when its target does
    // not.
    return lstat(path.c_str(), &st) == 0;
}

// Takes the first element whose opening tag has no attributes. In "<a>5</a>" the text starts at 0
// + 1 + 2 = 3 and ends at 4, giving "5". A missing element, a missing closing tag and an empty
// element all give "".
std::string e2e_element_text(const std::string& text, const std::string& tag) {
    size_t start = text.find("<" + tag + ">");
    if (start == std::string::npos) return "";
    start += tag.size() + 2;
    size_t end = text.find("</" + tag + ">", start);
    return end == std::string::npos ? "" : text.substr(start, end - start);
}

// An absent element gives -1, while one without a number gives 0. atof stops at the first
// character that is not part of the number, so the closing tag is not needed: "<t>4.5</t>" gives
// 4.5.
double e2e_element_value(const std::string& text, const std::string& tag) {
    size_t start = text.find("<" + tag + ">");
    if (start == std::string::npos) return -1;
    return atof(text.c_str() + start + tag.size() + 2);
}

std::vector<std::string> e2e_child_environment(const std::string& home) {
    const char* path = getenv("PATH");
    const std::vector<std::string> set = {
        "PATH=" + std::string(SIM_BIN_DIR) + ":" + (path ? path : ""), "VBOX_USER_HOME=" + home,
        "ASAN_OPTIONS=" + asan_options_allowing_preload()};
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // The key keeps its equals sign, so "PATH=" does not match a variable whose name merely
        // begins with PATH. Inherited entries that are set anew are dropped, which leaves one
        // value for each of them.
        std::string key = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& s : set) replaced = replaced || s.compare(0, key.size(), key) == 0;
        if (!replaced) entries.push_back(entry);
    }
    entries.insert(entries.end(), set.begin(), set.end());
    return entries;
}

// The pointers lead into the strings themselves, so the vector must outlive the exec and must not
// be changed meanwhile. The null at the end is how exec finds the end of the array.
std::vector<char*> e2e_pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(&s[0]);
    pointers.push_back(nullptr);
    return pointers;
}

// The child leads a process group numbered like its own pid, so a caller can kill it and its
// descendants in that group with kill(-pid). The caller must also wait for it. A failed fork
// returns -1; a failed chdir, open or exec shows later as exit status 127.
pid_t e2e_start_in_group(const std::string& dir, std::vector<std::string> argv,
                         const std::string& home, const std::string& out_file,
                         const std::string& err_file) {
    std::vector<char*> cargv = e2e_pointers(argv);
    std::vector<std::string> env = e2e_child_environment(home);
    std::vector<char*> envp = e2e_pointers(env);
    bool faketime = !argv.empty() && argv[0] == "faketime";
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        setpgid(0, 0);
        if (faketime) remove_stale_faketime_names();
        // The change of directory comes before the opens, so a relative out_file or err_file would
        // be created in dir.
        if (chdir(dir.c_str()) != 0) _exit(127);
        int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // execvpe looks up a bare program name in the PATH of the calling process, not in the one
        // passed in envp; the new PATH takes effect for what the child itself starts.
        execvpe(cargv[0], cargv.data(), envp.data());
        _exit(127);
    }
    // Set on both sides: a kill of the group right after the fork finds it.
    setpgid(pid, pid);
    return pid;
}

// Tests compare this with the name the VM is registered under, so the prefix, the 16 of MD5's 32
// hex digits and the default for an empty result name must agree with the wrapper's.
std::string e2e_vm_name(const std::string& result_name) {
    std::string name = result_name.empty() ? "slot_runner_result" : result_name;
    return "velto_" + md5_string(name.data(), (int)name.size()).substr(0, 16);
}

void E2eTest::SetUp() {
    TempDirTest::SetUp();
    // The slot and collection directories are just named here; slot-runner is given their paths.
    // The home and the job folder are made at once, because tests write into them before the run.
    slot_dir = path("slot");
    home_dir = path("home");
    job_dir = path("job");
    collect_dir = path("collected");
    ASSERT_EQ(mkdir(home_dir.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(job_dir.c_str(), 0700), 0);
    // run_job passes this file in every case, so it has to exist even when a test sets no
    // scenario.
    write_file("scenario.txt", "");
}

void E2eTest::TearDown() {
    // A VM process left running would outlive the test and keep burning CPU.
    for (int pid : vm_process_pids(home_dir)) {
        if (!pid_is_vm_process(pid)) continue;
        // The VM process leads a session of its own; its children go with it.
        if (getpgid(pid) == pid) {
            kill(-pid, SIGKILL);
        } else {
            kill(pid, SIGKILL);
        }
    }
    // A mistake in a command line reads as success to the wrapper; the
    // stand-in records each one here.
    EXPECT_EQ(read_text(home_dir + "/vbox-sim-syntax-errors.log"), "")
        << "VBoxManage syntax errors";
    // The base's teardown comes last because the logs read above lie in the test's directory.
    TempDirTest::TearDown();
}

// The files go to the job folder, not to the slot; slot-runner gets that folder through --job. An
// empty guest script writes no file, and does not remove one written by an earlier call.
void E2eTest::write_job(const std::string& job_xml, const std::string& guest_script) {
    write_job_file("vbox_job.xml", job_xml);
    write_job_file("vm_image.vdi", STAND_IN_IMAGE);
    if (!guest_script.empty()) write_job_file("vbox-sim-guest.txt", guest_script);
}

void E2eTest::write_job_file(const std::string& name, const std::string& content) {
    write_file("job/" + name, content);
}

// Each call replaces the whole file, so an empty string clears the rules. They lie in the home and
// stay in force over several runs until then.
void E2eTest::set_faults(const std::string& rules) {
    write_file("home/vbox-sim-faults.txt", rules);
}

void E2eTest::set_scenario(const std::string& scenario) {
    write_file("scenario.txt", scenario);
}

// Builds slot-runner's command line, waits for it and turns its JSON summary into a session. A
// failed start, a hang or an unreadable summary is recorded as a test failure, but the function
// still returns, possibly with no runs. Tests therefore assert the size of runs before they index
// it.
E2E_SESSION E2eTest::run_job(const std::vector<std::string>& runner_args,
                             const std::vector<std::string>& tessaron_args, double speed,
                             double timeout) {
    std::vector<std::string> argv;
    if (speed > 1) {
        char rate[64];
        // A speed of 10 gives "+0 x10": the clock starts at the present time and runs ten times as
        // fast.
        snprintf(rate, sizeof(rate), "+0 x%g", speed);
        argv = accelerated_clock_command(rate);
    }
    std::vector<std::string> runner = {
        SLOT_RUNNER_BIN, "--json",    "--slot-dir", slot_dir,     "--collect-dir",
        collect_dir,     "--program", TESSARON_BIN, "--scenario", path("scenario.txt")};
    // A test that restarts a job clears copy_job_into_slot, so the second run finds the slot as
    // the first one left it.
    if (copy_job_into_slot) {
        runner.push_back("--job");
        runner.push_back(job_dir);
    }
    argv.insert(argv.end(), runner.begin(), runner.end());
    bool has_timeout =
        std::find(runner_args.begin(), runner_args.end(), "--timeout") != runner_args.end();
    if (timeout > 0 && !has_timeout) {
        char t[64];
        snprintf(t, sizeof(t), "%g", timeout);
        argv.push_back("--timeout");
        argv.push_back(t);
    }
    // A host with hardware virtualisation, as a volunteer's usually is; a
    // test's own --p-features comes later and wins.
    argv.push_back("--p-features");
    argv.push_back(HOST_PROCESSOR_FEATURES);
    argv.insert(argv.end(), runner_args.begin(), runner_args.end());
    if (!tessaron_args.empty()) {
        // What follows the double dash is meant for tessaron, so it must come after all of the
        // runner's own options.
        argv.push_back("--");
        argv.insert(argv.end(), tessaron_args.begin(), tessaron_args.end());
    }

    E2E_SESSION session;
    std::string out_file = path("runner-out.json");
    std::string err_file = path("runner-err.txt");
    pid_t pid = e2e_start_in_group(dir, argv, home_dir, out_file, err_file);
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return session;
    }

    // slot-runner ends the job at its --timeout; this real-time bound only
    // catches a runner that hangs itself (restarts may add runs).
    double rate = speed > 1 ? speed : 1;
    // The timeout runs on the accelerated clock, so it is divided by the rate before the margin is
    // added: 120 at speed 10 gives 120 / 10 * 4 + 60 = 108 real seconds. It is the parameter that
    // counts here, not a --timeout in runner_args.
    double limit = (timeout > 0 ? timeout : 600) / rate * 4 + 60;
    double deadline = now_seconds() + limit;
    int wstatus = 0;
    for (;;) {
        // Polling without blocking leaves room to check the deadline between two looks.
        pid_t r = waitpid(pid, &wstatus, WNOHANG);
        if (r == pid) break;
        if (now_seconds() > deadline) {
            // The whole group goes, so tessaron does not outlive the runner if it is still in it.
            // A VM process has its own session and is left to TearDown. The waitpid after it reaps
            // the runner.
            kill(-pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            ADD_FAILURE() << "slot-runner did not end within " << limit << " s";
            break;
        }
        usleep(20000);
    }
    session.runner_status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    session.json = read_text(out_file);
    E2E_JSON parsed;
    // A result other than 0 means the text could not be parsed. The raw text is already in the
    // session, so a test can still print it.
    if (e2e_json_parse(session.json, parsed)) {
        ADD_FAILURE() << "slot-runner's summary is not JSON:\n"
                      << session.json << "\nstderr:\n"
                      << read_text(err_file);
        return session;
    }
    fill_session(parsed, session);
    return session;
}

std::string E2eTest::tessaron_log() const {
    // The .old file holds the earlier part of the log, so it goes first to keep the messages in
    // order. Either file may be missing and then adds nothing.
    return read_text(slot_dir + "/stderr.txt.old") + read_text(slot_dir + "/stderr.txt");
}

std::vector<std::string> E2eTest::log_messages() const {
    std::vector<std::string> messages;
    for (const std::string& line : split_lines(tessaron_log())) {
        messages.push_back(without_prefix(line));
    }
    return messages;
}

bool E2eTest::log_has(const std::string& message) const {
    return log_count(message) > 0;
}

int E2eTest::log_count(const std::string& message) const {
    std::vector<std::string> messages = log_messages();
    // A message must equal the whole line without its stamp; part of a line does not count, so
    // tests have to give the full text.
    return (int)std::count(messages.begin(), messages.end(), message);
}

std::vector<std::string> E2eTest::registered_vms() const {
    std::vector<std::string> names;
    for (const std::string& line :
         split_lines(sim_output(home_dir, path("sim-query.txt"), {"list", "vms"}))) {
        // "name" {uuid}
        size_t close = line.rfind("\" {");
        if (line.size() > 1 && line[0] == '"' && close != std::string::npos) {
            names.push_back(line.substr(1, close - 1));
        }
    }
    return names;
}

std::string E2eTest::vm_state(const std::string& vm_name) const {
    // Without this wait, a VM whose process was just killed could still be reported as running.
    wait_for_exiting_vm_processes(home_dir);
    const std::string key = "VMState=\"";
    for (const std::string& line : split_lines(sim_output(
             home_dir, path("sim-query.txt"), {"showvminfo", vm_name, "--machinereadable"}))) {
        if (line.compare(0, key.size(), key) == 0 && line.size() > key.size()) {
            // The key with its opening quote is 9 characters long, and the closing quote is left
            // off: VMState="saved" has 15, so 15 - 9 - 1 = 5 are taken. A VM that is not found
            // gives "".
            return line.substr(key.size(), line.size() - key.size() - 1);
        }
    }
    return "";
}

std::vector<std::string> E2eTest::registered_disks() const {
    // The media registry: "medium TAB uuid TAB type TAB path" lines.
    std::vector<std::string> disks;
    for (const std::string& line : split_lines(read_text(home_dir + "/VirtualBox.xml"))) {
        std::vector<std::string> f = split_calls_log_line(line);
        // Other media types in the registry, and lines that are not media, are passed over; the
        // result is the disks' paths.
        if (f.size() >= 4 && f[0] == "medium" && f[2] == "hdd") disks.push_back(f[3]);
    }
    return disks;
}

std::vector<std::vector<std::string>> E2eTest::sim_calls() const {
    std::vector<std::vector<std::string>> calls;
    for (const std::string& line : split_lines(read_text(home_dir + "/vbox-sim-calls.log"))) {
        std::vector<std::string> f = split_calls_log_line(line);
        if (f.size() < 2 || f[1] != "VBoxManage") continue;
        if (harness_pids().count(atoi(f[0].c_str()))) continue;
        // The pid and the program name are cut off, so call[0] is the first argument. Lines of the
        // VM processes were skipped above by their program name.
        calls.emplace_back(f.begin() + 2, f.end());
    }
    return calls;
}

// Counts the processes named in the calls log that still run as VM processes. Zombies and pids
// reused by other programs do not count.
int E2eTest::vm_processes_alive() const {
    int n = 0;
    for (int pid : vm_process_pids(home_dir)) {
        if (pid_is_vm_process(pid)) n++;
    }
    return n;
}
