// A small job for the slot-runner's tests. It plays the job's side of the
// client interface by hand, with the runtime's segment and init-data code
// only, so that the tests see what the runner does and not what the
// runtime's own timer would do:
// - reads init_data.xml and attaches the segment it names;
// - every 0.1 s takes control requests (channel 0), heartbeats (channel 4)
//   and upload verdicts (channel 7); once a second, while not suspended,
//   reports its status (channel 5);
// - can write a trickle, request an upload and announce a graphics URL and a
//   remote desktop address;
// - ends after --run-ticks running ticks with velto_finish_called, or with a
//   temporary exit on its first run, or as the client asks (quit: 0, abort:
//   194), or 0 when it finds the client gone;
// - can ignore quit requests, and start a child that only sleeps (its pid in
//   test_job_child.txt), to show what a kill reaches.
// Everything it notices goes to test_job_log.txt in the slot, a line each.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/fs/dir_listing.h"
#include "lib/fs/file_info.h"
#include "lib/util/clock.h"
#include "lib/util/numbers.h"
#include "lib/xml/xml_find.h"
#include "runtime/init_data_file.h"
#include "runtime/shm_attach.h"

namespace {

// Counts in ticks are tenths of a second, so heartbeat_ticks 300 means 30 s. An empty string or a
// delay of -1 means that the feature was not asked for.
struct JOB_ARGS {
    int run_ticks = 20;
    int exit_status = 0;
    std::string message;
    bool notice = false;
    std::string trickle_variety, trickle_text;
    std::string upload;
    std::string url, desktop;
    int heartbeat_ticks = 300;
    int probe_ticks = 100;
    int temporary_delay = -1;  // on the first run only
    std::string temporary_reason;
    bool ignore_quit = false;
    bool child = false;
};

// tick counts every pass of the main loop and times heartbeats and probes. running_ticks stands
// still while the job is suspended and alone decides when it ends. The pending flags mark notices
// the client has yet to be sent.
struct JOB {
    JOB_ARGS a;
    APP_INIT_DATA aid;
    SHM_SEGMENT* seg = nullptr;
    int tick = 0;
    int running_ticks = 0;
    int heartbeat_deadline = 0;
    bool suspended = false;
    bool network_suspended = false;
    bool trickle_pending = false, upload_pending = false;
    bool url_pending = false, desktop_pending = false;
};

void log_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void log_line(const char* fmt, ...) {
    // Opened for appending and closed again for each line, so what was logged survives a SIGKILL
    // and a later run in the same slot adds to it.
    FILE* f = fopen("test_job_log.txt", "a");
    if (!f) return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(f, fmt, ap);
    va_end(ap);
    fputc('\n', f);
    fclose(f);
}

int parse_args(int argc, char** argv, JOB_ARGS& a) {
    for (int i = 1; i < argc; i++) {
        std::string s = argv[i];
        // An option that lacks its values matches no branch and ends as a bad argument: "--trickle
        // mood" at the end of the line has one value where two are needed.
        bool one = i + 1 < argc, two = i + 2 < argc;
        if (s == "--run-ticks" && one) {
            a.run_ticks = atoi(argv[++i]);
        } else if (s == "--exit-status" && one) {
            a.exit_status = atoi(argv[++i]);
        } else if (s == "--message" && one) {
            a.message = argv[++i];
        } else if (s == "--notice") {
            a.notice = true;
        } else if (s == "--trickle" && two) {
            a.trickle_variety = argv[++i];
            a.trickle_text = argv[++i];
        } else if (s == "--upload" && one) {
            a.upload = argv[++i];
        } else if (s == "--announce" && one) {
            a.url = argv[++i];
        } else if (s == "--remote-desktop" && one) {
            a.desktop = argv[++i];
        } else if (s == "--heartbeat-ticks" && one) {
            a.heartbeat_ticks = atoi(argv[++i]);
        } else if (s == "--probe-ticks" && one) {
            a.probe_ticks = atoi(argv[++i]);
        } else if (s == "--ignore-quit") {
            a.ignore_quit = true;
        } else if (s == "--child") {
            a.child = true;
        } else if (s == "--temporary-exit-first" && two) {
            a.temporary_delay = atoi(argv[++i]);
            a.temporary_reason = argv[++i];
        } else {
            fprintf(stderr, "test_job: bad argument %s\n", argv[i]);
            return -1;
        }
    }
    return 0;
}

int read_init_data(APP_INIT_DATA& aid) {
    FILE* f = fopen("init_data.xml", "r");
    if (!f) return -108;
    int retval = parse_init_data_file(f, aid);
    fclose(f);
    return retval;
}

SHM_CHANNEL* ch(JOB& j, int i) {
    return &j.seg->channels[i];
}

void send_status(JOB& j, double fraction) {
    double cpu = 0;
    process_cpu_time(cpu);
    char msg[SHM_CHANNEL_SIZE];
    // The init data's CPU time counts as done before this run: with 100 given and 0.01 s used, the
    // report says 100.01. The checkpoint time stays at 100, as this job never checkpoints.
    snprintf(
        msg, sizeof(msg),
        "<current_cpu_time>%e</current_cpu_time>\n<checkpoint_cpu_time>%e</checkpoint_cpu_time>\n"
        "<fraction_done>%e</fraction_done>\n",
        cpu + j.aid.wu_cpu_time, j.aid.wu_cpu_time, fraction);
    send_msg(ch(j, SHM_STATUS), msg);
}

void write_end_file(const char* name, const std::string& text) {
    FILE* f = fopen(name, "w");
    if (!f) return;
    fputs(text.c_str(), f);
    fclose(f);
}

[[noreturn]] void finish(JOB& j) {
    // The last report must reach the client: wait (a little) for the channel.
    for (int i = 0; i < 20 && channel_full(ch(j, SHM_STATUS)); i++) sleep_seconds(0.1);
    send_status(j, 1);
    std::string text = std::to_string(j.a.exit_status) + "\n";
    if (!j.a.message.empty()) text += j.a.message + "\n" + (j.a.notice ? "notice" : "") + "\n";
    write_end_file("velto_finish_called", text);
    log_line("finish %d", j.a.exit_status);
    exit(j.a.exit_status);
}

[[noreturn]] void temporary_exit(JOB& j) {
    // Tells the next run in this slot that the temporary exit has been taken, so that one goes on
    // to finish.
    write_end_file("test_job_ran", "");
    write_end_file("velto_temporary_exit",
                   std::to_string(j.a.temporary_delay) + "\n" + j.a.temporary_reason + "\n");
    log_line("temporary exit %d", j.a.temporary_delay);
    exit(0);
}

// The tests are independent of each other, so one message may carry several requests; they are
// handled in the order written here. Quit and abort leave the process at once, without an end
// file.
void handle_control(JOB& j, const char* msg) {
    if (strstr(msg, "<suspend/>")) {
        j.suspended = true;
        log_line("suspend");
    }
    if (strstr(msg, "<resume/>")) {
        j.suspended = false;
        log_line("resume");
    }
    if (strstr(msg, "<quit/>")) {
        log_line(j.a.ignore_quit ? "quit ignored" : "quit");
        if (!j.a.ignore_quit) exit(0);
    }
    if (strstr(msg, "<abort/>")) {
        log_line("abort");
        exit(194);
    }
    if (strstr(msg, "<reread_app_info/>")) {
        // Replaces the data the job runs on, so what is logged next shows what the client wrote
        // before it sent the request.
        int retval = read_init_data(j.aid);
        log_line("reread %d cpu_usage_limit=%f checkpoint_period=%f", retval,
                 j.aid.global_prefs.cpu_usage_limit, j.aid.checkpoint_period);
    }
    if (strstr(msg, "<network_available/>")) log_line("network available");
}

void handle_heartbeat(JOB& j, const char* msg) {
    // With 25 heartbeat ticks, one taken at tick 10 sets the deadline to 35, and client_gone
    // reports the loss at tick 36 unless another comes.
    if (strstr(msg, "<heartbeat/>")) j.heartbeat_deadline = j.tick + j.a.heartbeat_ticks;
    bool ns = false;
    // A heartbeat without the element means the network is allowed. Only a change is logged,
    // although every heartbeat carries the state.
    if (!find_element_bool(msg, "suspend_network", ns)) ns = false;
    if (ns != j.network_suspended) log_line("network suspended %d", ns ? 1 : 0);
    j.network_suspended = ns;
}

void handle_upload_status(JOB& j, const char* msg) {
    (void)j;
    // The message says only that some verdict is there, not for which file, so the slot is
    // searched for status files.
    if (!strstr(msg, "<upload_file_status/>")) return;
    DIR_LISTER lister(".");
    for (std::string name; lister.next_entry(name);) {
        // compare gives nonzero when the first 10 characters differ from the prefix, so other
        // files are skipped. The rest of the name, from position 10, is the upload's logical name.
        if (name.compare(0, 10, "velto_ufs_")) continue;
        char line[256] = "";
        FILE* f = fopen(name.c_str(), "r");
        if (!f) continue;
        if (!fgets(line, sizeof(line), f)) line[0] = 0;
        fclose(f);
        const char* p = strstr(line, "<status>");
        // The number starts 8 characters on, after the tag itself; a file without the tag is
        // logged with a question mark.
        log_line("upload %s status %s", name.c_str() + 10,
                 p ? std::to_string(atoi(p + 8)).c_str() : "?");
    }
}

void start_child() {
    // The child stays in the job's process group, so a kill of the group reaches it while one
    // aimed at the job alone would not.
    pid_t pid = fork();
    if (pid == 0) {
        // Holding the runner's output open would keep its reader waiting.
        int null_fd = open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3 && null_fd >= 0; fd++) dup2(null_fd, fd);
        for (;;) pause();
    }
    write_end_file("test_job_child.txt", std::to_string(pid) + "\n");
}

// Writes the files before the loop starts and leaves the notices to send_side_traffic, so the
// client finds each file in place when it hears of it.
void start_side_traffic(JOB& j) {
    if (!j.a.trickle_variety.empty()) {
        write_end_file("trickle_up.xml",
                       "<variety>" + j.a.trickle_variety + "</variety>\n" + j.a.trickle_text);
        j.trickle_pending = true;
    }
    if (!j.a.upload.empty()) {
        write_end_file(j.a.upload.c_str(), "uploaded data\n");
        // The request is empty: the upload's name is carried by the file's own name.
        write_end_file(("velto_ufr_" + j.a.upload).c_str(), "");
        j.upload_pending = true;
    }
    j.url_pending = !j.a.url.empty();
    j.desktop_pending = !j.a.desktop.empty();
}

void send_side_traffic(JOB& j) {
    if (j.trickle_pending || j.upload_pending) {
        std::string msg;
        if (j.trickle_pending) msg += "<have_new_trickle_up/>\n";
        if (j.upload_pending) msg += "<have_new_upload_file/>\n";
        // One message serves both notices. The flags are cleared only when it was sent, so a full
        // channel means another try 10 ticks later.
        if (send_msg(ch(j, SHM_TRICKLE_UP), msg.c_str()))
            j.trickle_pending = j.upload_pending = false;
    }
    // At most one announcement goes out per call, and the URL goes first; the remote desktop
    // address waits for a later call with the channel free again.
    if (j.url_pending && !channel_full(ch(j, SHM_ANNOUNCE))) {
        send_msg(ch(j, SHM_ANNOUNCE),
                 ("<web_graphics_url>" + j.a.url + "</web_graphics_url>").c_str());
        j.url_pending = false;
    } else if (j.desktop_pending && !channel_full(ch(j, SHM_ANNOUNCE))) {
        send_msg(ch(j, SHM_ANNOUNCE),
                 ("<remote_desktop_addr>" + j.a.desktop + "</remote_desktop_addr>").c_str());
        j.desktop_pending = false;
    }
}

bool client_gone(JOB& j) {
    // With a client pid, only the probe decides and heartbeats are not looked at.
    if (j.aid.client_pid) {
        if (j.tick % j.a.probe_ticks) return false;
        // Signal 0 delivers nothing and only checks that the process exists. Any error but ESRCH,
        // such as a lack of permission, still means it is there.
        if (kill(j.aid.client_pid, 0) == 0 || errno != ESRCH) return false;
        log_line("client lost (process)");
        return true;
    }
    if (j.tick <= j.heartbeat_deadline) return false;
    log_line("client lost (heartbeat)");
    return true;
}

void one_tick(JOB& j) {
    char msg[SHM_MSG_SIZE];
    j.tick++;
    if (receive_msg(ch(j, SHM_CONTROL), msg)) handle_control(j, msg);
    // Taken before client_gone looks at the deadline, so a heartbeat that arrives on the last tick
    // still counts.
    if (receive_msg(ch(j, SHM_HEARTBEAT), msg)) handle_heartbeat(j, msg);
    if (receive_msg(ch(j, SHM_TRICKLE_DOWN), msg)) handle_upload_status(j, msg);
    if (client_gone(j)) exit(0);
    if (j.tick % 10 == 0) send_side_traffic(j);
    // Only progress and status reports stop here. The channels above are read while suspended too,
    // or the resume could never arrive.
    if (j.suspended) return;
    j.running_ticks++;
    // Reports once per 10 running ticks: with run_ticks 20, the tenth sends 0.5.
    if (j.running_ticks % 10 == 0) send_status(j, double(j.running_ticks) / j.a.run_ticks);
}

}  // namespace

// Codes 2, 3 and 4 tell bad arguments, unreadable init data and a segment that cannot be attached
// apart from the endings a test asks for.
int main(int argc, char** argv) {
    JOB j;
    if (parse_args(argc, argv, j.a)) return 2;
    int retval = read_init_data(j.aid);
    if (retval) {
        log_line("no init data %d", retval);
        return 3;
    }
    retval = j.aid.shm_key == -1 ? attach_shmem_mmap("velto_mmap_file", &j.seg)
                                 : attach_shmem(j.aid.shm_key, &j.seg);
    if (retval) {
        log_line("no segment %d", retval);
        return 4;
    }
    log_line("start slot %d key %d client_pid %d", j.aid.slot, j.aid.shm_key, j.aid.client_pid);
    // Gives the client a full period to send its first heartbeat; left at 0, the job would count
    // it as gone on tick 1.
    j.heartbeat_deadline = j.a.heartbeat_ticks;
    if (j.a.child) start_child();
    start_side_traffic(j);
    double start = now_seconds();
    while (j.running_ticks < j.a.run_ticks) {
        // Each tick is timed from the start and not from the tick before, so the time spent in
        // one_tick does not add up: tick 10 is due at 1.0 s.
        sleep_seconds(start + (j.tick + 1) * 0.1 - now_seconds());
        one_tick(j);
    }
    // Reached after all running ticks, on a first run as well; the marker then sends later runs in
    // the slot to finish.
    if (j.a.temporary_delay >= 0 && !file_exists("test_job_ran")) temporary_exit(j);
    finish(j);
}
