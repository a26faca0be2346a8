// snapshot take|list|delete|restore|restorecurrent against the built program:
// the list text and the walk tessaron does over it, the state rules around a
// VM process, and the guest's progress carried by an online snapshot.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "registry.h"
#include "sim_test_util.h"

namespace {

// Drives the snapshot commands as separate processes and judges them by their text, by the VM
// state that showvminfo reports and by files the simulated guest writes. The fixture's helpers
// wrap one command or one wait, so a test reads as create, start, pause, take, resume. Since a VM
// process may act on a command later, the helpers poll for the state they want before the test
// goes on. The last tests step outside the helpers to kill a command midway and to edit the
// machine's file under the lock.
const char* const kVm = "velto_test";

// The walk tessaron does over `snapshot list`: " \n" in front, the lines from
// the last newline backwards, stop at "does not have any snapshots", skip a
// "*" line unless deleting all, and delete the UUID of every "(UUID: " line.
std::vector<std::string> walk_stale(const std::string& output, bool delete_all) {
    // The added newline gives the first real line a newline in front, which the loop needs to cut
    // it out. For "a\nb\n" the text has newlines at 1, 3 and 5: the loop yields "b", then "a", and
    // stops at 1, where no earlier newline is found.
    std::string text = " \n" + output;
    std::vector<std::string> uuids;
    size_t end = text.rfind('\n');
    while (end != std::string::npos && end > 0) {
        size_t start = text.rfind('\n', end - 1);
        if (start == std::string::npos) break;
        std::string line = text.substr(start + 1, end - start - 1);
        // Moves on before the checks below, so that their continue cannot loop on the same line.
        end = start;
        if (contains(line, "does not have any snapshots")) break;
        if (!delete_all && contains(line, "*")) continue;
        // Description lines carry no UUID and fall through. As the list prints parents above
        // children, the result names the deepest snapshots first.
        if (contains(line, "(UUID: ")) uuids.push_back(value_after(line, "(UUID: ", ')'));
    }
    return uuids;
}

class SnapshotTest : public SimTest {
  protected:
    void create_vm() {
        SIM_RESULT r = sim({"createvm", "--name", kVm, "--basefolder", slot, "--ostype",
                            "Linux26_64", "--register"});
        ASSERT_EQ(r.status, 0) << r.all;
        ASSERT_FALSE(contains(r.all, "(0x")) << r.all;
    }
    std::string state() {
        // Gives "" when the output has no VMState line, which wait_state treats as a state not yet
        // reached.
        return value_after(sim({"showvminfo", kVm, "--machinereadable"}).out, "VMState=\"", '"');
    }
    // Polls until the VM shows `want`; false after 10 s or when it crashed.
    bool wait_state(const std::string& want) {
        // 200 rounds of 50 ms make the 10 s; the showvminfo run in each round comes on top.
        for (int i = 0; i < 200; i++) {
            std::string now = state();
            if (now == want) return true;
            // Tested after the match above, so a caller may still wait for "aborted" itself.
            if (now == "aborted" || now == "gurumeditation") return false;  // it will not change
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // A failed ASSERT leaves just this helper, not the test. Callers wrap start() and control() in
    // ASSERT_NO_FATAL_FAILURE so that the test stops too.
    void start() {
        SIM_RESULT r = sim({"startvm", kVm, "--type", "headless"});
        ASSERT_FALSE(contains(r.all, "(0x")) << r.all;
        ASSERT_TRUE(wait_state("running")) << state();
    }
    void control(const std::string& action, const std::string& want) {
        SIM_RESULT r = sim({"controlvm", kVm, action});
        ASSERT_FALSE(contains(r.all, "(0x")) << action << ": " << r.all;
        ASSERT_TRUE(wait_state(want)) << action << " left " << state();
    }
    // Polls for a file; false after 10 s.
    static bool wait_file(const std::string& file) {
        for (int i = 0; i < 200; i++) {
            // Tells that the file exists, not that the guest has finished writing it.
            if (access(file.c_str(), F_OK) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Takes a snapshot and returns its UUID ("" on failure).
    std::string take(const std::string& name, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"snapshot", kVm, "take", name};
        args.insert(args.end(), extra.begin(), extra.end());
        SIM_RESULT r = sim(args);
        // A fatal ASSERT needs a void function, so a failed take is recorded here and the test
        // carries on with the UUID it got, perhaps "".
        EXPECT_EQ(r.status, 0) << r.all;
        EXPECT_FALSE(contains(r.all, "(0x")) << r.all;
        return value_after(r.out, "Snapshot taken. UUID: ", '\n');
    }
    std::string list() { return sim({"snapshot", kVm, "list"}).out; }
    // Runs the deletes of the walk in its order; each must succeed.
    std::vector<std::string> delete_stale(bool delete_all) {
        // The list is read once, before the first delete. The UUIDs stay good while the deletes
        // reshape the tree, because a child that moves up keeps its own.
        std::vector<std::string> uuids = walk_stale(list(), delete_all);
        for (const std::string& u : uuids) {
            SIM_RESULT r = sim({"snapshot", kVm, "delete", u});
            EXPECT_FALSE(contains(r.all, "(0x")) << u << ": " << r.all;
        }
        return uuids;
    }
};

TEST_F(SnapshotTest, NewVmHasNoSnapshots) {
    create_vm();
    SIM_RESULT r = sim({"snapshot", kVm, "list"});
    EXPECT_EQ(r.out, "This machine does not have any snapshots\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(walk_stale(r.out, true).empty());
    // restorecurrent without a current snapshot says the same, with no code.
    r = sim({"snapshot", kVm, "restorecurrent"});
    EXPECT_EQ(r.all, "This machine does not have any snapshots\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(state(), "poweroff");
}

TEST_F(SnapshotTest, ListShowsTreeOldestFirstWithCurrentMarked) {
    create_vm();
    std::string a = take("first", {"--description", "the base"});
    std::string b = take("second");
    std::string c = take("second");  // the same name twice: both kept
    ASSERT_FALSE(a.empty());
    ASSERT_NE(b, c);
    SIM_RESULT r = sim({"snapshot", kVm, "list"});
    EXPECT_EQ(r.status, 0);
    // Each level adds three spaces: 3, 6 and 9 here. The description's text starts on a line of
    // its own, without indent, on the default host version.
    EXPECT_EQ(r.out, "   Name: first (UUID: " + a + ")\n   Description:\nthe base\n" +
                         "      Name: second (UUID: " + b + ")\n" +
                         "         Name: second (UUID: " + c + ") *\n");
    r = sim({"snapshot", kVm, "list", "--machinereadable"});
    // The key suffix grows by -1 for each level down, so the grandchild is SnapshotName-1-1, and
    // CurrentSnapshotNode points to it by that key.
    EXPECT_EQ(r.out, "SnapshotName=\"first\"\nSnapshotUUID=\"" + a +
                         "\"\nSnapshotDescription=\"the base\"\n"
                         "SnapshotName-1=\"second\"\nSnapshotUUID-1=\"" +
                         b +
                         "\"\n"
                         "SnapshotName-1-1=\"second\"\nSnapshotUUID-1-1=\"" +
                         c +
                         "\"\n"
                         "CurrentSnapshotName=\"second\"\nCurrentSnapshotUUID=\"" +
                         c + "\"\nCurrentSnapshotNode=\"SnapshotName-1-1\"\n");
}

TEST_F(SnapshotTest, DeleteByUuidReparentsChildren) {
    create_vm();
    std::string a = take("a");
    std::string b = take("b");
    std::string c = take("c");
    SIM_RESULT r = sim({"snapshot", kVm, "delete", "{" + b + "}"});
    EXPECT_EQ(r.out, "Deleting snapshot 'b' (" + b + ")\n");
    EXPECT_EQ(r.err, "0%...10%...20%...30%...40%...50%...60%...70%...80%...90%...100%\n");
    // With b gone, c hangs under a: its indent drops from 9 to 6 and it stays current.
    EXPECT_EQ(list(), "   Name: a (UUID: " + a + ")\n      Name: c (UUID: " + c + ") *\n");
    // Deleting the current one makes its parent current.
    sim({"snapshot", kVm, "delete", c});
    EXPECT_EQ(list(), "   Name: a (UUID: " + a + ") *\n");
}

TEST_F(SnapshotTest, BranchesAfterRestoreAndRefusesToMergeTwoChildren) {
    create_vm();
    std::string a = take("a");
    std::string b = take("b");
    // Makes a the current snapshot, so the c taken next becomes a sibling of b instead of its
    // child.
    SIM_RESULT r = sim({"snapshot", kVm, "restore", "a"});
    EXPECT_EQ(r.out, "Restoring snapshot 'a' (" + a + ")\n");
    EXPECT_FALSE(contains(r.all, "(0x"));
    std::string c = take("c");
    EXPECT_EQ(list(), "   Name: a (UUID: " + a + ")\n      Name: b (UUID: " + b +
                          ")\n      Name: c (UUID: " + c + ") *\n");
    r = sim({"snapshot", kVm, "delete", a});
    EXPECT_TRUE(contains(r.err, "because it has 2 child snapshots")) << r.err;
    EXPECT_TRUE(contains(r.err, "(0x80bb0007)")) << r.err;
    EXPECT_TRUE(contains(list(), a));
}

// One command line that must fail. The text is looked for in stderr alone; the syntax cases leave
// it empty, which matches anything, so for them the exit status is the whole check.
struct BAD_CALL {
    std::vector<std::string> args;  // after "snapshot velto_test"
    std::string expected;           // a text the output must contain
    int status;
};

TEST_F(SnapshotTest, ErrorsAndSyntax) {
    create_vm();
    std::string a = take("a");
    // Has the form of a UUID but belongs to no snapshot, so the error must speak of a UUID and not
    // of a name.
    const std::string gone = "0a1b2c3d-0000-4000-8000-00000000abcd";
    const std::vector<BAD_CALL> cases = {
        {{"delete", "nosuch"}, "VBoxManage: error: Could not find a snapshot named 'nosuch'\n", 1},
        {{"restore", "nosuch"}, "Could not find a snapshot named 'nosuch'", 1},
        {{"delete", gone}, "Could not find a snapshot with UUID {" + gone + "}\n", 1},
        {{"delete", "nosuch"},
         "VBoxManage: error: Details: code VBOX_E_OBJECT_NOT_FOUND (0x80bb0001), component "
         "MachineWrap, interface IMachine",
         1},
        {{"bogus"}, "", 2},
        {{"take"}, "", 2},
        {{"take", "x", "--bogus"}, "", 2},
        {{"list", "--bogus"}, "", 2},
        {{"delete"}, "", 2},
        {{"restorecurrent", "extra"}, "", 2},
    };
    for (const BAD_CALL& c : cases) {
        std::vector<std::string> args = {"snapshot", kVm};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SIM_RESULT r = sim(args);
        std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(r.status, c.status) << what << ": " << r.all;
        EXPECT_TRUE(contains(r.err, c.expected)) << what << ": " << r.err;
        // The failed lookups must keep stdout empty; the syntax cases may print there.
        if (c.status == 1) {
            EXPECT_EQ(r.out, "") << what;
        }
    }
    SIM_RESULT r = sim({"snapshot", "nosuchvm", "list"});
    EXPECT_TRUE(contains(r.err, "Could not find a registered machine named 'nosuchvm'"));
    EXPECT_TRUE(contains(r.err, "(0x80bb0001)"));
    // None of the failures took or removed anything.
    EXPECT_EQ(list(), "   Name: a (UUID: " + a + ") *\n");
}

// From 7.1 a one-line description sits beside its label; before 6.0 the
// restore and delete lines name the UUID only.
TEST_F(SnapshotTest, TextsFollowVersion) {
    create_vm();
    write_file("home/vbox-sim-faults.txt", "version 7.2.20r175154\n");
    std::string a = take("a", {"--description", "one line"});
    EXPECT_EQ(list(), "   Name: a (UUID: " + a + ") *\n   Description: one line\n");
    // The snapshot taken under 7.2 stays in the home, so the older host's wording is tried on the
    // same UUID.
    write_file("home/vbox-sim-faults.txt", "version 5.1.14r112924\n");
    EXPECT_EQ(sim({"snapshot", kVm, "restore", a}).out, "Restoring snapshot " + a + "\n");
    EXPECT_EQ(sim({"snapshot", kVm, "delete", a}).out, "Deleting snapshot " + a + "\n");
}

TEST_F(SnapshotTest, OfflineSnapshotRestoresPoweredOff) {
    create_vm();
    take("cold");
    SIM_RESULT r = sim({"snapshot", kVm, "restorecurrent"});
    EXPECT_FALSE(contains(r.all, "(0x")) << r.all;
    // A snapshot of a VM that was off holds no running guest, so restoring it ends in "poweroff",
    // where an online one ends in "saved".
    EXPECT_EQ(state(), "poweroff");
}

// The checkpoint cycle tessaron runs: pause, take, resume, then the walk
// deletes every snapshot but the current one, while the VM runs.
TEST_F(SnapshotTest, ListWalkDeletesExactlyTheStaleSnapshots) {
    create_vm();
    ASSERT_NO_FATAL_FAILURE(start());
    std::vector<std::string> taken;
    // The repeated name makes sure that stale snapshots are told apart by UUID.
    for (const char* name : {"velto_1", "velto_2", "velto_2"}) {
        ASSERT_NO_FATAL_FAILURE(control("pause", "paused"));
        taken.push_back(take(name));
        ASSERT_NO_FATAL_FAILURE(control("resume", "running"));
    }
    std::vector<std::string> deleted = delete_stale(false);
    // The walk runs from the bottom up: taken[2] is marked current and skipped, then taken[1]
    // comes before its parent taken[0].
    EXPECT_EQ(deleted, (std::vector<std::string>{taken[1], taken[0]}));
    EXPECT_EQ(list(), "   Name: velto_2 (UUID: " + taken[2] + ") *\n");

    // The next checkpoint deletes only the one before it.
    ASSERT_NO_FATAL_FAILURE(control("pause", "paused"));
    std::string next = take("velto_3");
    ASSERT_NO_FATAL_FAILURE(control("resume", "running"));
    EXPECT_EQ(delete_stale(false), std::vector<std::string>{taken[2]});
    EXPECT_EQ(list(), "   Name: velto_3 (UUID: " + next + ") *\n");

    // Deregistering deletes all, the current one too, once the VM is off.
    ASSERT_NO_FATAL_FAILURE(control("poweroff", "poweroff"));
    EXPECT_EQ(delete_stale(true), std::vector<std::string>{next});
    EXPECT_EQ(list(), "This machine does not have any snapshots\n");
}

TEST_F(SnapshotTest, RunningVmRefusesCurrentDeleteAndRestore) {
    create_vm();
    ASSERT_NO_FATAL_FAILURE(start());
    std::string old = take("old", {"--live"});
    // Makes cur the current snapshot and old a stale one, the difference that decides which delete
    // is refused below.
    std::string cur = take("cur", {"--live"});
    SIM_RESULT r = sim({"snapshot", kVm, "delete", cur});
    EXPECT_TRUE(contains(r.err, "(0x80bb0002)")) << r.all;
    r = sim({"snapshot", kVm, "restorecurrent"});
    EXPECT_TRUE(contains(r.err,
                         "VBoxManage: error: Cannot delete the current state of the "
                         "running machine (machine state: Running)\n"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "Details: code VBOX_E_INVALID_VM_STATE (0x80bb0002)")) << r.err;
    r = sim({"snapshot", kVm, "restore", old});
    EXPECT_TRUE(contains(r.err, "(0x80bb0002)")) << r.all;
    EXPECT_EQ(state(), "running");
    // A stale snapshot may go while the VM runs.
    r = sim({"snapshot", kVm, "delete", old});
    EXPECT_FALSE(contains(r.all, "(0x")) << r.all;
    EXPECT_EQ(list(), "   Name: cur (UUID: " + cur + ") *\n");
    ASSERT_NO_FATAL_FAILURE(control("poweroff", "poweroff"));
    r = sim({"snapshot", kVm, "delete", cur});
    EXPECT_FALSE(contains(r.all, "(0x")) << r.all;
}

// An online snapshot keeps the guest's progress: after a power-off, restoring
// it and starting resumes the guest where it was (the action before the
// snapshot time does not run again); a plain start boots from zero.
TEST_F(SnapshotTest, RestoredOnlineSnapshotResumesGuestProgress) {
    create_vm();
    ASSERT_EQ(mkdir(path("slot/shared").c_str(), 0700), 0);
    SIM_RESULT r =
        sim({"sharedfolder", "add", kVm, "--name", "shared", "--hostpath", slot + "/shared"});
    ASSERT_FALSE(contains(r.all, "(0x")) << r.all;
    // The pause has to fall between the two writes, at 0.2 s and 2.5 s. Waiting for early.txt
    // gives the lower bound, and the check for late.txt after the power-off proves the upper one.
    write_file("slot/vbox-sim-guest.txt", "at 0.2 write early.txt E\nat 2.5 write late.txt L\n");
    const std::string early = path("slot/shared/early.txt");
    const std::string late = path("slot/shared/late.txt");

    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(wait_file(early));
    ASSERT_NO_FATAL_FAILURE(control("pause", "paused"));
    std::string snap = take("velto_1");
    ASSERT_NO_FATAL_FAILURE(control("poweroff", "poweroff"));
    ASSERT_NE(access(late.c_str(), F_OK), 0) << "the guest ran past 2.5 s before the pause";
    // Removed so that its return would betray a guest that started over.
    ASSERT_EQ(unlink(early.c_str()), 0);

    r = sim({"snapshot", kVm, "restorecurrent"});
    EXPECT_EQ(r.out, "Restoring snapshot 'velto_1' (" + snap + ")\n");
    EXPECT_FALSE(contains(r.all, "(0x")) << r.all;
    EXPECT_EQ(state(), "saved");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(wait_file(late));
    // A boot from 0 would have written early.txt at 0.2 s, well before late.txt at 2.5 s, so once
    // late.txt is there its absence proves the resume.
    EXPECT_NE(access(early.c_str(), F_OK), 0) << "the guest booted from 0 instead of resuming";
    ASSERT_NO_FATAL_FAILURE(control("poweroff", "poweroff"));

    // Neither file is left now, so the next start shows which write comes first: early.txt means a
    // boot from 0, late.txt a resume.
    ASSERT_EQ(unlink(late.c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(wait_file(early)) << "a plain start did not boot the guest from 0";
    EXPECT_NE(access(late.c_str(), F_OK), 0);
    ASSERT_NO_FATAL_FAILURE(control("poweroff", "poweroff"));
}

}  // namespace

namespace {

// The states polls see while `action` runs in another thread.
std::set<std::string> states_during(const std::function<void()>& action,
                                    const std::function<std::string()>& poll) {
    // The calling thread alone touches this set, and the flag is atomic, so no lock is needed. A
    // state is caught only if a poll falls within it.
    std::set<std::string> seen;
    std::atomic<bool> done(false);
    std::thread worker([&] {
        action();
        done = true;
    });
    while (!done) seen.insert(poll());
    // After the join, what the action wrote, such as a snapshot's UUID, can be read by the caller.
    worker.join();
    return seen;
}

}  // namespace

TEST_F(SnapshotTest, LiveSnapshotStatesShowWhileTheyLast) {
    create_vm();
    ASSERT_NO_FATAL_FAILURE(start());
    auto poll = [&] { return state(); };
    std::string stale = take("stale");
    take("current");
    std::set<std::string> seen = states_during(
        [&] {
            sim({"snapshot", kVm, "delete", stale});
        },
        poll);
    EXPECT_TRUE(seen.count("deletingsnapshotlive"));
    EXPECT_EQ(state(), "running");

    std::string again = take("stale again");
    ASSERT_NO_FATAL_FAILURE(control("pause", "paused"));
    take("current again");
    seen = states_during([&] { sim({"snapshot", kVm, "delete", again}); }, poll);
    EXPECT_TRUE(seen.count("deletingsnapshotlivepaused"));
    EXPECT_EQ(state(), "paused");
    ASSERT_NO_FATAL_FAILURE(control("poweroff", "poweroff"));
}

// From 5.0 only --live on a running VM is live; a take that pauses the
// guest, or one of a paused VM, is online. Before 5.0 a running VM's take was
// live whatever the options, and a paused VM's showed no phase.
TEST_F(SnapshotTest, TakeShowsLiveOrOnlineSnapshottingByVersionAndOptions) {
    const struct {
        const char* version;
        bool paused;
        bool live;
        const char* during;  // "" for no phase
    } cases[] = {
        {"7.0.14r161095", false, false, "onlinesnapshotting"},
        {"7.0.14r161095", false, true, "livesnapshotting"},
        {"7.0.14r161095", true, false, "onlinesnapshotting"},
        {"7.0.14r161095", true, true, "onlinesnapshotting"},
        {"5.0.0r101573", false, false, "onlinesnapshotting"},
        {"4.3.12r93733", false, false, "livesnapshotting"},
        {"4.3.12r93733", true, false, ""},
    };
    create_vm();
    auto poll = [&] { return state(); };
    for (const auto& c : cases) {
        std::string what = std::string(c.version) + (c.paused ? " paused" : " running") +
                           (c.live ? " --live" : "");
        write_file("home/vbox-sim-faults.txt", std::string("version ") + c.version + "\n");
        ASSERT_NO_FATAL_FAILURE(start());
        if (c.paused) {
            ASSERT_NO_FATAL_FAILURE(control("pause", "paused"));
        }
        std::vector<std::string> extra;
        if (c.live) extra.push_back("--live");
        std::set<std::string> seen = states_during([&] { take("velto_1", extra); }, poll);
        std::string before = c.paused ? "paused" : "running";
        seen.erase(before);
        std::set<std::string> want;
        if (*c.during) want.insert(c.during);
        EXPECT_EQ(seen, want) << what;
        EXPECT_EQ(state(), before) << what;
        ASSERT_NO_FATAL_FAILURE(control("poweroff", "poweroff"));
    }
}

TEST_F(SnapshotTest, KilledLiveSnapshotDoesNotWedgeTheVm) {
    create_vm();
    ASSERT_NO_FATAL_FAILURE(start());
    fflush(nullptr);
    pid_t taker = fork();
    if (taker == 0) {
        setenv("VBOX_USER_HOME", home.c_str(), 1);
        std::string prog = std::string(SIM_BIN_DIR) + "/VBoxManage";
        execl(prog.c_str(), "VBoxManage", "-q", "snapshot", kVm, "take", "cut", "--live",
              (char*)nullptr);
        _exit(127);
    }
    ASSERT_GT(taker, 0);
    bool seen = wait_state("livesnapshotting");
    kill(taker, SIGKILL);
    int status;
    waitpid(taker, &status, 0);
    ASSERT_TRUE(seen) << state();
    // The VM process ends the phase the killed command began.
    EXPECT_TRUE(wait_state("running")) << state();
    ASSERT_NO_FATAL_FAILURE(control("poweroff", "poweroff"));
}

TEST_F(SnapshotTest, RequestMetDuringALiveDeleteWaitsForItsEnd) {
    create_vm();
    ASSERT_NO_FATAL_FAILURE(start());
    std::string stale = take("stale");
    take("current");
    // Starting from "paused" makes the outcome plain: if the delete's end lost the request, the VM
    // would stay paused.
    ASSERT_NO_FATAL_FAILURE(control("pause", "paused"));
    std::thread deleter([&] { sim({"snapshot", kVm, "delete", stale}); });
    ASSERT_TRUE(wait_state("deletingsnapshotlivepaused"));
    {
        // A poweroff that controlvm accepted just before the delete began.
        SIM_HOME h;
        // Points to the same home as the commands, so the lock taken below is the one they use.
        h.dir = home;
        SIM_LOCK lock;
        ASSERT_EQ(lock.acquire(h), 0);
        SIM_MACHINE m;
        ASSERT_EQ(load_machine(slot + "/" + kVm + "/" + kVm + ".vbox", m), 0);
        // Written straight into the machine's file, since a real controlvm could not be timed to
        // land just here. The block's end then releases the lock, which the delete needs in order
        // to finish.
        m.request = "poweroff";
        ASSERT_EQ(save_machine(m), 0);
    }
    deleter.join();
    // The request must survive what the delete saves at its end and be acted on afterwards.
    EXPECT_TRUE(wait_state("poweroff")) << state();
}
