/*
 * A session starts as a command line and an environment, is forked into its own process group, and
 * is then followed through its JOB_RUN: starting sets the pid, polling or stopping reaps the
 * process and stores its status. What the job did is learnt from the events file and the JSON
 * summary the runner writes. Judging a session relies on the stored status, so it has to come
 * after the runner was reaped.
 */
#include "job_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "bench_common.h"

extern char** environ;

namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// "%g" gives 40 as "40" and 0.5 as "0.5", with six significant digits at most.
std::string format_number(double v) {
    char buf[64];
    snprintf(buf, sizeof(buf), "%g", v);
    return buf;
}

// Rough checks of the runner's JSON (one field a line).
bool json_has(const std::string& json, const std::string& field_and_value) {
    return json.find(field_and_value) != std::string::npos;
}

}  // namespace

// With sim_bin "/sim" and PATH "/usr/bin" the result holds "/sim:/usr/bin"; without a PATH of ours
// it is "/sim" alone. Old PATH and VBOX_USER_HOME entries are left out before the new ones are
// added, so no name appears twice with different values.
std::vector<std::string> stand_in_environment(const std::string& sim_bin, const std::string& home) {
    std::vector<std::string> env;
    std::string path = sim_bin;
    for (char** e = environ; *e; e++) {
        std::string kv = *e;
        if (kv.compare(0, 5, "PATH=") == 0) {
            path += ":" + kv.substr(5);
            continue;
        }
        if (kv.compare(0, 15, "VBOX_USER_HOME=") == 0 || kv.compare(0, 9, "VBOX_SIM_") == 0)
            continue;
        env.push_back(kv);
    }
    env.push_back("PATH=" + path);
    env.push_back("VBOX_USER_HOME=" + home);
    return env;
}

pid_t spawn_in_group(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     const std::string& dir, const std::string& out_path,
                     const std::string& err_path) {
    // Everything the child needs is made before the fork.
    std::vector<char*> args, envp;
    // The arrays only point into argv and env, which outlive the exec, and each must end with a
    // null pointer.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::string path_value;
    for (const std::string& e : env) {
        if (e.compare(0, 5, "PATH=") == 0) path_value = e.substr(5);
    }
    pid_t pid = fork();
    if (pid != 0) {
        // Parent and child both set the group, so it exists whichever of them runs first.
        // Otherwise an early kill of the group could find none.
        if (pid > 0) setpgid(pid, pid);
        return pid;
    }
    setpgid(0, 0);
    // A signal that is ignored stays ignored across exec, so both are put back to their defaults.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    int in = open("/dev/null", O_RDONLY);
    // Opened before chdir, so relative paths still count from the parent's folder.
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A failure after the fork cannot be returned as -1; the parent sees it as exit status 127.
    // _exit leaves the stdio buffers copied from the parent unflushed.
    if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // execvpe searches the child's own PATH, so the stand-ins come first.
    setenv("PATH", path_value.c_str(), 1);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
}

bool start_runner(const BENCH_PATHS& paths, JOB_RUN& run) {
    std::vector<std::string> argv;
    // faketime goes in front and starts the runner itself, so a speed of 40 gives "-f", "+0 x40".
    // At 1 or less the runner is started directly.
    if (run.speed > 1) {
        // -m: the runtime's timer thread needs the multi-threaded library.
        argv = {"faketime", "-m", "-f", "+0 x" + format_number(run.speed)};
    }
    std::vector<std::string> runner = {paths.sim_bin + "/slot-runner",
                                       "--slot-dir",
                                       run.slot_dir,
                                       "--program",
                                       paths.tessaron,
                                       "--events",
                                       run.events_path(),
                                       "--json",
                                       "--collect-dir",
                                       run.dir + "/collected",
                                       "--p-features",
                                       "fpu tsc msr pae cx8 apic sep cmov mmx fxsr sse sse2 ht "
                                       "nx lm pni ssse3 sse4_1 sse4_2 vmx"};
    argv.insert(argv.end(), runner.begin(), runner.end());
    if (!run.job_dir.empty()) argv.insert(argv.end(), {"--job", run.job_dir});
    if (run.slot_number >= 0) argv.insert(argv.end(), {"--slot", std::to_string(run.slot_number)});
    if (!run.result_name.empty()) argv.insert(argv.end(), {"--result-name", run.result_name});
    if (run.timeout > 0) argv.insert(argv.end(), {"--timeout", format_number(run.timeout)});
    argv.insert(argv.end(), run.runner_args.begin(), run.runner_args.end());
    // Events of an earlier session in the same folder would make job_pid return a dead job's pid
    // until the new file appears.
    unlink(run.events_path().c_str());
    run.runner_pid = spawn_in_group(argv, stand_in_environment(paths.sim_bin, run.home_dir),
                                    run.dir, run.summary_path(), run.dir + "/runner-stderr.txt");
    run.runner_done = false;
    if (run.runner_pid < 0) {
        fprintf(stderr, "bench-loop: cannot start slot-runner for %s: %s\n", run.label.c_str(),
                strerror(errno));
        return false;
    }
    return true;
}

bool runner_ended(JOB_RUN& run) {
    // A run that never started counts as ended. This also keeps -1 away from waitpid, which would
    // then reap any child, such as another run's runner.
    if (run.runner_done || run.runner_pid <= 0) return true;
    int status = 0;
    // With WNOHANG the result is 0 while the runner still works.
    if (waitpid(run.runner_pid, &status, WNOHANG) != run.runner_pid) return false;
    run.runner_done = true;
    // A runner killed by SIGKILL (9) gets 137, apart from ordinary exit statuses below 128.
    run.runner_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

void stop_runner(JOB_RUN& run) {
    // A runner already reaped must not be signalled, since its pid may belong to another process
    // by now.
    if (runner_ended(run)) return;
    // The minus sign addresses the whole group made by spawn_in_group. The wait then blocks, which
    // is short after SIGKILL.
    kill(-run.runner_pid, SIGKILL);
    int status = 0;
    waitpid(run.runner_pid, &status, 0);
    run.runner_done = true;
    run.runner_status = 128 + SIGKILL;
}

pid_t job_pid(const JOB_RUN& run) {
    for (const RUNNER_EVENT& e : read_runner_events(run.events_path())) {
        if (e.name == "job-start" && !e.fields.empty())
            return static_cast<pid_t>(atol(e.fields[0].c_str()));
    }
    return 0;
}

// Checks go from the outside in, and the first that fails gives the text: runner status, number of
// job starts, job exit, finish call. age_slots looks for "job exit" and "job starts" in these
// texts.
std::string session_failure(const JOB_RUN& run, long& peak_kb) {
    peak_kb = -1;
    if (run.runner_status != 0)
        return "slot-runner ended with status " + std::to_string(run.runner_status);
    int starts = 0;
    std::string exit_status;
    for (const RUNNER_EVENT& e : read_runner_events(run.events_path())) {
        if (e.name == "job-start") starts++;
        if (e.name != "job-exit") continue;
        for (const std::string& f : e.fields) {
            // The whole field is kept, so a crash reads "job exit signal=11". With several
            // job-exit events the last one counts.
            if (f.compare(0, 7, "status=") == 0 || f.compare(0, 7, "signal=") == 0) exit_status = f;
            if (f.compare(0, 10, "maxrss_kb=") == 0) peak_kb = atol(f.c_str() + 10);
        }
    }
    if (starts != 1) return std::to_string(starts) + " job starts";
    if (exit_status != "status=0")
        return "job exit " + (exit_status.empty() ? "unknown" : exit_status);
    std::string json = read_text(run.summary_path());
    // The summary is searched as raw text: the line feed appears there as a backslash and an n,
    // and the spacing must match exactly.
    if (!json_has(json, "\"finish_called\": \"0\\n\""))
        return "no clean finish (velto_finish_called is not \"0\\n\")";
    return "";
}
