// The registry and machine files: what is saved is read back whole, a
// damaged file is refused without a crash, processes sharing a home lose no
// entry, and a machine whose VM process is gone loads as aborted.
#include "registry.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "sim_context.h"
#include "sim_test_util.h"
#include "vm_process.h"

namespace {

// Checks the registry and machine files by calling their functions directly, and in one test
// through whole simulator runs. The machine helper only fills a SIM_MACHINE in memory;
// register_machine writes its settings file and then adds that file to the registry on disk, so a
// SIM_REGISTRY loaded earlier must be loaded again to see it. LiveMachineTest builds on both to
// record a machine with a chosen process and see which state it loads with. The parallel tests
// fork children that report through their exit status, and the parent then checks that each entry
// arrived.
class RegistryTest : public SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        // The direct calls through h and the runs given home must work on the same registry.
        h.dir = home;
    }
    SIM_MACHINE machine(const std::string& name) {
        SIM_MACHINE m;
        m.name = name;
        m.uuid = new_uuid();
        m.settings_file = slot + "/" + name + "/" + name + ".vbox";
        return m;
    }
    // Registers a machine with the given run state.
    void register_machine(SIM_MACHINE& m) {
        // The settings file comes first because lookups skip a registered file that does not load.
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_EQ(save_machine(m), 0);
        SIM_REGISTRY reg;
        ASSERT_EQ(reg.load(h), 0);
        reg.machine_files.push_back(m.settings_file);
        ASSERT_EQ(reg.save(h), 0);
    }
    SIM_HOME h;
};

TEST_F(RegistryTest, MachineFileKeepsEverything) {
    SIM_MACHINE m = machine("velto_test");
    m.ostype = "Linux26_64";
    // Tab, newline and backslash are the characters that would break a line of tab-separated
    // fields if they were written unescaped.
    m.description = "tab\there\nnewline \\ backslash";
    m.memory_mb = 2048;
    m.cpus = 4;
    m.cpu_execution_cap = 55;
    m.ioapic = true;
    m.boot[0] = "disk";
    m.uart[1] = "0x3f8 4";
    m.nic1 = "bridged";
    m.bridgeadapter1 = "eth0";
    m.cableconnected1 = false;
    m.nicspeed1_kbps = 800;
    // The empty guest address sits between filled fields, so an empty field has to keep its place
    // or the port after it would shift.
    m.nat_rules.push_back({"tessaron", "tcp", "127.0.0.1", 5900, "", 80});
    m.vrde = true;
    m.controllers.push_back({"Hard Disk Controller", "sata", "IntelAHCI", false, 3, {}});
    m.controllers[0].attachments.push_back({0, 0, "hdd", "/s/vm_image.vdi", new_uuid()});
    // An empty drive: the medium and its UUID are both empty at the end of the entry and must not
    // make it too short to load.
    m.controllers[0].attachments.push_back({1, 0, "dvddrive", "", ""});
    m.shared_folders.push_back({"shared", "/s/shared", true, false});
    m.bandwidth_groups.push_back({"velto_test_net", "network", 1 << 20});
    m.snapshots.push_back({new_uuid(), "velto_10", "", "2024-01-01T00:00:00Z", "", true, 10.25});
    m.current_snapshot = m.snapshots[0].uuid;
    m.state = STATE_PAUSED;
    m.vm_pid = 1234;
    // Too large for 32 bits, like tx_bytes below, so a narrower type anywhere on the way would
    // show.
    m.vm_start_ticks = 987654321012LL;
    // Compared for exact equality below, so the file must keep enough digits; the usual six would
    // bring back 12.3457.
    m.guest_seconds = 12.345678901234;
    m.tx_bytes = 1LL << 40;
    m.request = "savestate";
    ASSERT_EQ(save_machine(m), 0);

    SIM_MACHINE back;
    ASSERT_EQ(load_machine(m.settings_file, back), 0);
    EXPECT_EQ(back.name, m.name);
    EXPECT_EQ(back.uuid, m.uuid);
    // The test never sets folder on m, so this value has to come from the settings file's place.
    EXPECT_EQ(back.folder, slot + "/velto_test");
    EXPECT_EQ(back.description, m.description);
    EXPECT_EQ(back.memory_mb, 2048);
    EXPECT_EQ(back.cpus, 4);
    EXPECT_EQ(back.cpu_execution_cap, 55);
    EXPECT_TRUE(back.ioapic);
    EXPECT_EQ(back.boot[0], "disk");
    EXPECT_EQ(back.uart[1], "0x3f8 4");
    EXPECT_FALSE(back.cableconnected1);
    EXPECT_EQ(back.nicspeed1_kbps, 800);
    ASSERT_EQ(back.nat_rules.size(), 1u);
    EXPECT_EQ(back.nat_rules[0].host_port, 5900);
    EXPECT_EQ(back.nat_rules[0].guest_ip, "");
    ASSERT_EQ(back.controllers.size(), 1u);
    EXPECT_FALSE(back.controllers[0].hostiocache);
    EXPECT_EQ(back.controllers[0].portcount, 3);
    ASSERT_EQ(back.controllers[0].attachments.size(), 2u);
    EXPECT_EQ(back.controllers[0].attachments[0].medium, "/s/vm_image.vdi");
    EXPECT_EQ(back.controllers[0].attachments[1].port, 1);
    EXPECT_EQ(back.controllers[0].attachments[1].medium, "");
    ASSERT_EQ(back.shared_folders.size(), 1u);
    EXPECT_EQ(back.shared_folders[0].hostpath, "/s/shared");
    ASSERT_EQ(back.bandwidth_groups.size(), 1u);
    EXPECT_EQ(back.bandwidth_groups[0].limit_bytes, 1 << 20);
    ASSERT_EQ(back.snapshots.size(), 1u);
    EXPECT_TRUE(back.snapshots[0].online);
    EXPECT_EQ(back.snapshots[0].guest_seconds, 10.25);
    EXPECT_EQ(back.current_snapshot, m.current_snapshot);
    // load_machine gives back the recorded state without asking whether process 1234 exists; that
    // check belongs to load_live_machine.
    EXPECT_EQ(back.state, STATE_PAUSED);
    EXPECT_EQ(back.vm_pid, 1234);
    EXPECT_EQ(back.vm_start_ticks, 987654321012LL);
    EXPECT_EQ(back.guest_seconds, m.guest_seconds);
    EXPECT_EQ(back.tx_bytes, 1LL << 40);
    EXPECT_EQ(back.request, "savestate");
}

TEST_F(RegistryTest, DamagedMachineFileIsRefused) {
    SIM_MACHINE m = machine("velto_test");
    ASSERT_EQ(save_machine(m), 0);
    std::string good = read_file("slot/velto_test/velto_test.vbox");
    // In order: no text, a wrong first line, a last line that lost its newline, an unknown state
    // and an attachment with too few fields. Unlike an empty registry file, an empty machine file
    // is an error.
    const std::string damaged[] = {"", "garbage\n", good.substr(0, good.size() - 1),
                                   good + "state\tsideways\n", good + "attachment\t1\n"};
    for (const std::string& text : damaged) {
        write_file("slot/velto_test/velto_test.vbox", text);
        SIM_MACHINE back;
        EXPECT_EQ(load_machine(m.settings_file, back), -1) << text;
    }
}

TEST_F(RegistryTest, FindsMachinesByNameOrUuid) {
    SIM_MACHINE a = machine("velto_a");
    SIM_MACHINE b = machine("velto_b");
    register_machine(a);
    register_machine(b);
    SIM_REGISTRY reg;
    ASSERT_EQ(reg.load(h), 0);
    std::string upper = b.uuid;
    for (char& c : upper) c = (char)toupper((unsigned char)c);
    // All four spellings must lead to velto_b, which is registered second, so a lookup that simply
    // took the first machine would fail.
    const std::string names[] = {"velto_b", b.uuid, "{" + b.uuid + "}", "{" + upper + "}"};
    for (const std::string& n : names) {
        SIM_MACHINE found;
        ASSERT_TRUE(reg.find_machine(n, found)) << n;
        EXPECT_EQ(found.uuid, b.uuid) << n;
    }
    SIM_MACHINE none;
    EXPECT_FALSE(reg.find_machine("velto_c", none));
    EXPECT_FALSE(reg.find_machine("", none));
    EXPECT_TRUE(reg.has_machine_uuid(a.uuid));
    EXPECT_FALSE(reg.has_machine_uuid(new_uuid()));
    EXPECT_EQ(reg.machines().size(), 2u);
}

TEST_F(RegistryTest, MediaAndTheMachinesUsingThem) {
    write_file("slot/vm_image.vdi", "disk");
    SIM_REGISTRY reg;
    SIM_MEDIUM& disk = reg.add_medium(slot + "/./vm_image.vdi", "hdd");
    EXPECT_EQ(disk.path, slot + "/vm_image.vdi");
    // Copied, because disk refers into the media vector and a later add_medium may move the
    // entries.
    std::string uuid = disk.uuid;
    EXPECT_EQ(reg.add_medium(slot + "/vm_image.vdi", "hdd").uuid, uuid);  // once only
    ASSERT_EQ(reg.save(h), 0);
    SIM_REGISTRY back;
    ASSERT_EQ(back.load(h), 0);
    ASSERT_NE(back.find_medium(uuid), nullptr);
    EXPECT_EQ(back.find_medium(uuid)->type, "hdd");
    EXPECT_NE(back.find_medium(slot + "/vm_image.vdi"), nullptr);

    SIM_MACHINE a = machine("velto_a");
    a.controllers.push_back({"IDE", "ide", "PIIX4", true, 2, {}});
    a.controllers[0].attachments.push_back({0, 0, "hdd", slot + "/vm_image.vdi", uuid});
    register_machine(a);
    // register_machine changed the registry on disk through its own SIM_REGISTRY, so back has to
    // be read again to know velto_a. The medium saved earlier survives that rewrite.
    ASSERT_EQ(back.load(h), 0);
    ASSERT_EQ(machines_using(back, slot + "/vm_image.vdi").size(), 1u);
    // With its only user excepted, the medium counts as unused.
    EXPECT_TRUE(machines_using(back, slot + "/vm_image.vdi", a.uuid).empty());
    back.remove_medium(slot + "/vm_image.vdi");
    EXPECT_EQ(back.find_medium(uuid), nullptr);
}

TEST_F(RegistryTest, DamagedRegistryIsReportedNotFatal) {
    // In order: another program's first line, a last line without its newline, an unknown keyword
    // and a medium without its fields.
    const char* damaged[] = {"<VirtualBox/>\n", "vbox-sim registry 1\nmachine",
                             "vbox-sim registry 1\nwhat\tever\n", "vbox-sim registry 1\nmedium\n"};
    for (const char* text : damaged) {
        write_file("home/VirtualBox.xml", text);
        SIM_REGISTRY reg;
        EXPECT_EQ(reg.load(h), -1) << text;
    }
    // A missing file, unlike a damaged one, loads as an empty registry.
    unlink(h.registry_file().c_str());
    SIM_REGISTRY empty;
    EXPECT_EQ(empty.load(h), 0);
    EXPECT_TRUE(empty.machine_files.empty());
}

TEST_F(RegistryTest, ParallelProcessesLoseNoEntry) {
    const int n = 20;
    std::vector<pid_t> children;
    for (int i = 0; i < n; i++) {
        pid_t pid = fork();
        if (pid == 0) {
            SIM_LOCK lock;
            SIM_REGISTRY reg;
            std::string disk = slot + "/disk_" + std::to_string(i) + ".vdi";
            // The lock is taken before the load and held past the save. Without it two children
            // could read the same registry, and the later save would drop the other's disk. The ||
            // also keeps load from running when the lock was not obtained.
            if (lock.acquire(h) || reg.load(h)) _exit(1);
            reg.add_medium(disk, "hdd");
            usleep(1000);  // widen the read-modify-write window
            // _exit ends the child without running the rest of the test program. An assertion
            // failing in the child would be recorded only in the child's copy of the test, so the
            // exit status carries the result.
            _exit(reg.save(h) ? 1 : 0);
        }
        ASSERT_GT(pid, 0);
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    SIM_REGISTRY reg;
    ASSERT_EQ(reg.load(h), 0);
    std::set<std::string> paths, uuids;
    for (const SIM_MEDIUM& m : reg.media) {
        paths.insert(m.path);
        uuids.insert(m.uuid);
    }
    // Sets fold duplicates together, so 20 paths mean that no entry was lost, and 20 UUIDs that no
    // two processes drew the same one.
    EXPECT_EQ(paths.size(), (size_t)n);
    EXPECT_EQ(uuids.size(), (size_t)n);
}

TEST_F(RegistryTest, ParallelCreatevmKeepsEveryMachine) {
    const int n = 20;
    std::vector<pid_t> children;
    for (int i = 0; i < n; i++) {
        pid_t pid = fork();
        if (pid == 0) {
            std::string name = "velto_p" + std::to_string(i);
            SIM_RESULT r =
                run_sim(home, {"createvm", "--name", name, "--basefolder", slot, "--register"});
            // The output is searched as well as the status, so a printed result code fails the
            // child even when the status is 0.
            _exit(r.status == 0 && r.all.find("(0x") == std::string::npos ? 0 : 1);
        }
        ASSERT_GT(pid, 0);
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string vms = sim({"list", "vms"}).out;
    for (int i = 0; i < n; i++) {
        // The closing quote and brace are part of the search, so "velto_p1" is not found in the
        // line of velto_p10.
        EXPECT_NE(vms.find("\"velto_p" + std::to_string(i) + "\" {"), std::string::npos) << i;
    }
}

TEST(AbsolutePath, TidiesAndAnchors) {
    struct CASE {
        const char* in;
        const char* out;
    };
    // In the last case the two ".." drop c and then b, leaving a before d is added. The second
    // covers ".", a doubled slash and a trailing one.
    const CASE cases[] = {{"/a/b/../c", "/a/c"},
                          {"/a/./b//c/", "/a/b/c"},
                          {"/..", "/"},
                          {"/", "/"},
                          {"/a/b/c/../../d", "/a/d"}};
    for (const CASE& c : cases) EXPECT_EQ(absolute_path_of(c.in), c.out) << c.in;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    EXPECT_EQ(absolute_path_of("x/y"), absolute_path_of(std::string(cwd) + "/x/y"));
}

// The state a machine recorded with the given VM process loads with.
class LiveMachineTest : public RegistryTest {
  protected:
    // Registers the machine, loads it through load_live_machine and reads the file again to
    // compare. The checks are EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    SIM_STATE load_with_process(SIM_STATE state, pid_t pid, long long ticks) {
        SIM_MACHINE m = machine("velto_test");
        m.state = state;
        m.vm_pid = pid;
        m.vm_start_ticks = ticks;
        register_machine(m);
        SIM_CONTEXT ctx;
        ctx.home = h;
        EXPECT_EQ(ctx.registry.load(h), 0);
        SIM_MACHINE live;
        EXPECT_TRUE(load_live_machine(ctx, "velto_test", live));
        SIM_MACHINE on_disk;
        EXPECT_EQ(load_machine(m.settings_file, on_disk), 0);
        EXPECT_EQ(on_disk.state, live.state);  // the finding is saved
        return live.state;
    }
};

TEST_F(LiveMachineTest, DeadProcessMeansAborted) {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    ASSERT_GT(pid, 0);
    // Read before waitpid: a child that has already ended keeps its /proc entry until it is
    // reaped, and afterwards process_start_ticks would return -1.
    long long ticks = process_start_ticks(pid);
    EXPECT_GT(ticks, 0);
    waitpid(pid, nullptr, 0);
    EXPECT_FALSE(vm_process_alive(pid, ticks));
    EXPECT_EQ(load_with_process(STATE_RUNNING, pid, ticks), STATE_ABORTED);
    // The log in the home must name the machine that was found aborted.
    EXPECT_TRUE(read_file("home/VBoxSVC.log").find("velto_test") != std::string::npos);
}

TEST_F(LiveMachineTest, ZombieMeansAborted) {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    ASSERT_GT(pid, 0);
    long long ticks = process_start_ticks(pid);
    // Wait until it is a zombie: it exists, but has ended.
    std::string stat;
    // Waits at most 500 times 10 ms, about five seconds, so a child that never ends fails the test
    // instead of hanging it.
    for (int i = 0; i < 500; i++) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::getline(in, stat);
        size_t close = stat.rfind(')');
        // The state letter stands two places after the last ')': in "12 (x) Z 1" that is index 5,
        // and the Z is at 7.
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') break;
        usleep(10000);
    }
    ASSERT_NE(stat.find(") Z "), std::string::npos) << stat;
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(kill(pid, 0), 0);  // kill(pid, 0) still says it exists
    EXPECT_EQ(load_with_process(STATE_PAUSED, pid, ticks), STATE_ABORTED);
    // Reaped only now, since reaping it earlier would remove the zombie this test needs.
    waitpid(pid, nullptr, 0);
}

TEST_F(LiveMachineTest, LiveProcessKeepsTheStateAndReusedPidDoesNot) {
    pid_t pid = fork();
    if (pid == 0) {
        // Keeps the child alive, with a fixed start time, until the parent kills it.
        pause();
        _exit(0);
    }
    ASSERT_GT(pid, 0);
    long long ticks = process_start_ticks(pid);
    EXPECT_GT(ticks, 0);
    EXPECT_TRUE(vm_process_alive(pid, ticks));
    EXPECT_EQ(load_with_process(STATE_RUNNING, pid, ticks), STATE_RUNNING);
    // A start time one tick off stands for a reused pid: the process is alive but is not the one
    // recorded.
    EXPECT_FALSE(vm_process_alive(pid, ticks + 1));
    EXPECT_EQ(load_with_process(STATE_RUNNING, pid, ticks + 1), STATE_ABORTED);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

TEST_F(LiveMachineTest, StatesWithoutProcessAreLeftAlone) {
    // vm_process_alive is false for pid 0, so the state has to decide first whether a process is
    // expected at all; otherwise both machines would load as aborted.
    EXPECT_EQ(load_with_process(STATE_SAVED, 0, 0), STATE_SAVED);
    EXPECT_EQ(load_with_process(STATE_POWEROFF, 0, 0), STATE_POWEROFF);
}

}  // namespace
