#include "bench_jobs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "bench_common.h"

extern char** environ;

namespace {

// Processor features with hardware virtualisation, so the start is allowed.
const char HOST_FEATURES[] =
    "fpu tsc msr pae cx8 apic sep cmov clflush mmx fxsr sse sse2 ht nx lm pni ssse3 sse4_1 "
    "sse4_2 vmx";

const char GUEST_SCRIPT[] = "cpu 1\nnet 0 0\n";
const char STAND_IN_IMAGE[] = "<<< Oracle VM VirtualBox Disk Image >>>\n";

// Puts the job's own settings first, then adds the inherited variables whose names are not among
// them. An inherited LD_PRELOAD is therefore replaced, not extended. timer_dir stands before
// sim_bin on PATH, so a lookup of VBoxManage meets the timer first, while programs found only in
// sim_bin still resolve there.
std::vector<std::string> job_environment(const BENCH_TOOLS& tools, const BENCH_JOB& job) {
    const char* path = getenv("PATH");
    std::vector<std::string> env = {
        "PATH=" + tools.timer_dir + ":" + tools.sim_bin + (path ? ":" + std::string(path) : ""),
        "VBOX_USER_HOME=" + job.home(),
        "BENCH_VBM_REAL=" + tools.sim_bin + "/VBoxManage",
        "BENCH_VBM_LOG=" + job.vbm_log(),
        "BENCH_SLEEP_LOG=" + job.sleep_log(),
        "BENCH_SLEEP_LOG_PROGRAM=" + tools.tessaron.substr(tools.tessaron.rfind('/') + 1),
        "LD_PRELOAD=" + tools.sleep_lib,
    };
    for (char** e = environ; *e; e++) {
        std::string var = *e;
        // The name is compared together with its "=", so an inherited LD would not be taken for
        // LD_PRELOAD.
        std::string name = var.substr(0, var.find('='));
        bool replaced = false;
        for (const std::string& mine : env)
            replaced |= mine.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced) env.push_back(var);
    }
    return env;
}

// The pointers lead into the strings' own buffers, so the vector must stay alive and unchanged
// until execve has used them.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(&s[0]);
    p.push_back(nullptr);
    return p;
}

bool process_alive(pid_t pid) {
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    // The state letter follows the last ')', since a program name may itself contain blanks and
    // parentheses: in "42 (a) b) S" only a search from the end finds the S. A zombie counts as not
    // alive.
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size()) return false;
    char state = stat[paren + 2];
    return state != 'Z' && state != 'X';
}

}  // namespace

std::string bench_job_xml(const std::string& extra_elements) {
    return "<vbox_job>\n"
           "    <os_name>Linux26_64</os_name>\n"
           "    <memory_size_mb>512</memory_size_mb>\n"
           "    <disable_automatic_checkpoints/>\n" +
           extra_elements + "</vbox_job>\n";
}

int make_dirs(const std::string& path) {
    // For "/tmp/a/b" this makes "/tmp", "/tmp/a" and then, with slash at npos, the whole path,
    // which ends the loop. The search starts behind the first character, so a leading slash never
    // yields an empty name.
    for (size_t slash = 1; slash != std::string::npos;) {
        slash = path.find('/', slash + 1);
        std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return -1;
    }
    return 0;
}

// A file that can't be opened gives "", the same as an empty one; process_alive relies on this for
// a pid that is gone.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return out.good() ? 0 : -1;
}

int launch_job(const BENCH_TOOLS& tools, BENCH_JOB& job) {
    std::string job_dir = job.dir + "/job";
    if (make_dirs(job_dir) || make_dirs(job.home()) ||
        write_text(job_dir + "/vbox_job.xml", job.job_xml) ||
        write_text(job_dir + "/vm_image.vdi", STAND_IN_IMAGE) ||
        write_text(job_dir + "/vbox-sim-guest.txt", GUEST_SCRIPT) ||
        write_text(job.dir + "/scenario.txt", job.scenario)) {
        fprintf(stderr, "bench-latency: can't write the job in %s: %s\n", job.dir.c_str(),
                strerror(errno));
        return -1;
    }
    std::vector<std::string> args = {tools.sim_bin + "/slot-runner",
                                     "--slot-dir",
                                     job.slot(),
                                     "--job",
                                     job_dir,
                                     "--collect-dir",
                                     job.dir + "/collected",
                                     "--program",
                                     tools.tessaron,
                                     "--scenario",
                                     job.dir + "/scenario.txt",
                                     "--events",
                                     job.events(),
                                     "--timeout",
                                     std::to_string(job.timeout),
                                     "--p-features",
                                     HOST_FEATURES,
                                     "--max-runs",
                                     std::to_string(job.runs),
                                     "--json"};
    std::vector<std::string> env = job_environment(tools, job);
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);
    std::string out = job.summary();
    std::string err = job.dir + "/runner-stderr.txt";
    pid_t pid = fork();
    if (pid < 0) {
        perror("bench-latency: fork");
        return -1;
    }
    if (pid == 0) {
        setpgid(0, 0);
        int in = open("/dev/null", O_RDONLY);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0 || e < 0) _exit(127);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    setpgid(pid, pid);  // also here, so a kill of the group never misses it
    job.pid = pid;
    return 0;
}

int wait_jobs(std::vector<BENCH_JOB>& jobs, double deadline, const volatile sig_atomic_t& stop) {
    int killed = 0;
    for (;;) {
        bool waiting = false;
        for (BENCH_JOB& j : jobs) {
            // Jobs already reaped must be skipped: a second waitpid on them would fail and count
            // as still waiting until the deadline.
            if (j.pid <= 0 || j.runner_status >= 0) continue;
            int status;
            if (waitpid(j.pid, &status, WNOHANG) == j.pid) {
                j.runner_status = status;
            } else {
                waiting = true;
            }
        }
        if (!waiting) return killed;
        // Tested after a full pass, so a job that has just ended keeps its own status instead of
        // being killed.
        if (stop || monotonic_now() > deadline) break;
        timespec nap = {0, 100000000};
        nanosleep(&nap, nullptr);
    }
    for (BENCH_JOB& j : jobs) {
        if (j.pid <= 0 || j.runner_status >= 0) continue;
        // The negative pid addresses the whole group, so children of slot-runner that stayed in it
        // die too.
        kill(-j.pid, SIGKILL);
        waitpid(j.pid, &j.runner_status, 0);
        killed++;
    }
    return killed;
}

std::string quit_ending_problem(const BENCH_JOB& job) {
    if (!WIFEXITED(job.runner_status) || WEXITSTATUS(job.runner_status) != 0) {
        return "slot-runner did not end with status 0";
    }
    std::string json = read_text(job.summary());
    auto count = [&json](const char* text) {
        int n = 0;
        for (size_t at = json.find(text); at != std::string::npos; at = json.find(text, at + 1))
            n++;
        return n;
    };
    int runs = count("\"exit_status\"");
    if (runs != job.runs) {
        return "the session had " + std::to_string(runs) + " runs, not " + std::to_string(job.runs);
    }
    if (count("\"exit_status\": 0,") != runs) return "a run's exit status was not 0";
    if (count("\"finish_called\": null") != runs) return "the job called finish";
    if (count("\"timed_out\": false") != runs) return "the job timed out";
    return "";
}

void kill_vm_processes(const BENCH_JOB& job) {
    std::ifstream calls(job.home() + "/vbox-sim-calls.log");
    std::string line;
    while (std::getline(calls, line)) {
        size_t tab = line.find('\t');
        if (tab == std::string::npos || line.compare(tab + 1, 13, "VBoxHeadless\t") != 0) continue;
        // atol reads the pid at the start of the line and stops at the tab.
        pid_t pid = static_cast<pid_t>(atol(line.c_str()));
        // A pid of 0 or below must not reach kill, where it would address whole groups of
        // processes.
        if (pid <= 0 || !process_alive(pid)) continue;
        // The number may belong to another process by now, so the command line must still name
        // VBoxHeadless.
        std::string cmdline = read_text("/proc/" + std::to_string(pid) + "/cmdline");
        if (cmdline.find("VBoxHeadless") != std::string::npos) kill(pid, SIGKILL);
    }
}
