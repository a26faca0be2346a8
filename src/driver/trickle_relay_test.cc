/*
 * Drives the trickle relay pass by pass against real files in a slot and checks the log, what
 * stays in shared/ and what was handed over. A trickle goes out only while the previous one has
 * been collected, so the tests alternate between a relay pass and taking the waiting file away.
 * The relay remembers its last CPU-time trickle and the entries it refused in variables that
 * outlive a single call, so several tests repeat a pass to see that memory at work.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "controller/vbox_vm.h"
#include "driver/guest_services.h"
#include "runtime/trickle_messages.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/temp_dir_test.h"

namespace {

using TEXTS = std::vector<std::string>;

// A standalone runtime in the slot: a trickle handed over is trickle_up.xml,
// and the test plays the client by taking that file away.
class TrickleRelayTest : public SlotDirTest {
  protected:
    void SetUp() override {
        SlotDirTest::SetUp();
        reset_trickle_messages();
        // The time of the last CPU-time trickle belongs to the process, not to the VM object, so
        // without this reset one test's sends would shift the next test's period.
        reset_cpu_time_trickle();
        ASSERT_EQ(mkdir("shared", 0700), 0);
        // The relay takes the names in the order of this list, which is what fixes the order of
        // the trickles.
        vm.trickle_trigger_files = {"t1", "t2", "t3"};
    }
    void TearDown() override {
        reset_trickle_messages();
        SlotDirTest::TearDown();
    }

    // lstat looks at the entry itself, so a link is seen whatever it points at.
    bool exists(const std::string& name) const {
        struct stat st;
        return lstat(path(name).c_str(), &st) == 0;
    }

    // What the client collects: the waiting trickle, or "" when none waits.
    std::string collect() const {
        std::string trickle = read_file(TRICKLE_UP_FILE);
        // Removing the file is what lets the next pass go on: the relay stops while it exists.
        unlink(path(TRICKLE_UP_FILE).c_str());
        return trickle;
    }

    // Never started; relay_trickle_files reads nothing from it but the list of trigger files.
    vboxmanage::VBOX_VM vm;
};

TEST_F(TrickleRelayTest, FilesWrittenAtOnceAllReachTheClientInOrder) {
    // Written last to first, so sending in order of creation would fail the test. The third text
    // has no final newline and must arrive without one.
    write_file("shared/t3", "third");
    write_file("shared/t2", "second\n");
    write_file("shared/t1", "first\n");
    const std::vector<std::string> expected = {"<variety>t1</variety>\nfirst\n",
                                               "<variety>t2</variety>\nsecond\n",
                                               "<variety>t3</variety>\nthird"};
    for (size_t i = 0; i < expected.size(); i++) {
        const std::string name = "t" + std::to_string(i + 1);
        // The pass sends one file, then stops at the next name because a trickle now waits. It
        // stops before logging, so the second pass leaves no line.
        TEXTS lines = log_texts([&] { relay_trickle_files(vm); });
        EXPECT_EQ(lines, TEXTS{"Reporting a trickle. (" + name + ")"});
        EXPECT_FALSE(exists("shared/" + name));
        // Until the client has taken it, nothing more is handed over.
        lines = log_texts([&] { relay_trickle_files(vm); });
        EXPECT_EQ(lines, TEXTS{});
        for (size_t later = i + 1; later < expected.size(); later++)
            EXPECT_TRUE(exists("shared/t" + std::to_string(later + 1))) << later;
        EXPECT_EQ(collect(), expected[i]);
    }
    relay_trickle_files(vm);
    EXPECT_EQ(collect(), "");
}

TEST_F(TrickleRelayTest, FailedSendKeepsTheFileForALaterPass) {
    write_file("shared/t1", "a trickle longer than the file-size limit below\n");
    write_file("shared/t2", "next\n");
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    // A full disk, in a child: files there cannot grow past 30 bytes.
    int status = run_in_child([&] {
        // The size limit applies to regular files and not to pipes, so the child's log still gets
        // through.
        dup2(pipe_fds[1], 2);
        // By default SIGXFSZ kills the process; when it is ignored, the write fails with an error
        // the relay can handle.
        signal(SIGXFSZ, SIG_IGN);
        // Set in the child only, since a lowered hard limit cannot be raised again without
        // privilege and the parent has to send the same file afterwards.
        struct rlimit limit = {30, 30};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
        relay_trickle_files(vm);
        return 0;
    });
    // With the parent's write end closed, the read below returns 0 instead of waiting for ever if
    // the child logged nothing.
    close(pipe_fds[1]);
    ASSERT_EQ(status, 0);
    char buf[4096];
    ssize_t n = read(pipe_fds[0], buf, sizeof(buf));
    close(pipe_fds[0]);
    std::string log(buf, n > 0 ? n : 0);
    EXPECT_NE(log.find("): Reporting a trickle. (t1)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("): velto_send_trickle_up() failed: write() failed (-103)\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("(t2)"), std::string::npos) << "t2 waits behind t1: " << log;
    EXPECT_TRUE(exists("shared/t1"));
    EXPECT_FALSE(exists(TRICKLE_UP_FILE)) << "the half-written trickle would block every later one";

    // The parent has no such limit, so the kept file now goes out whole and is deleted.
    relay_trickle_files(vm);
    EXPECT_EQ(collect(),
              "<variety>t1</variety>\na trickle longer than the file-size limit below\n");
    EXPECT_FALSE(exists("shared/t1"));
}

TEST_F(TrickleRelayTest, WhatIsNotARegularFileIsRefusedAndNeverFollowed) {
    write_file("host_secret", "host secret\n");
    ASSERT_EQ(symlink(path("host_secret").c_str(), "shared/t1"), 0);
    // A plain blocking open of a FIFO for reading waits for a writer, so a relay that did that
    // would hang here.
    ASSERT_EQ(mkfifo("shared/t2", 0600), 0);
    ASSERT_EQ(mkdir("shared/t3", 0700), 0);
    // A refused entry does not end the pass, so one call goes through all three names.
    TEXTS lines = log_texts([&] { relay_trickle_files(vm); });
    TEXTS expected;
    for (const char* name : {"t1", "t2", "t3"}) {
        expected.push_back(std::string("Reporting a trickle. (") + name + ")");
        expected.push_back(std::string("ERROR: can't read trickle trigger file ") + name);
        expected.push_back(std::string("ERROR: Refusing trickle trigger file ") + name +
                           ": not a regular file.");
    }
    EXPECT_EQ(lines, expected);
    EXPECT_FALSE(exists(TRICKLE_UP_FILE));
    EXPECT_FALSE(exists("shared/t1")) << "the link itself goes";
    EXPECT_FALSE(exists("shared/t2"));
    EXPECT_TRUE(exists("shared/t3")) << "a directory cannot be unlinked";
    EXPECT_EQ(read_file("host_secret"), "host secret\n");

    // The directory that stays is not refused again every pass; a file that
    // takes its place is the guest's trickle.
    EXPECT_EQ(log_texts([&] { relay_trickle_files(vm); }), TEXTS{});
    ASSERT_EQ(rmdir("shared/t3"), 0);
    write_file("shared/t3", "late");
    relay_trickle_files(vm);
    EXPECT_EQ(collect(), "<variety>t3</variety>\nlate");
}

// A text the client would get cut (at a NUL) or that no trickle needs (a
// sparse file of gigabytes) is refused unread past its size, kept aside for
// the project to find, and holds up no later trickle.
TEST_F(TrickleRelayTest, TrickleThatCannotBeSentWholeIsKeptAside) {
    // The length is given because a plain C string would end at the first NUL. 14 is 8 for
    // result=1, 1 for the NUL, 4 for rest and 1 for the literal's own final NUL.
    const std::string with_nul("result=1\0rest", 14);
    struct {
        const char* what;
        off_t sparse_size;  // 0: the text below
        std::string text;
        std::string refusal;
    } cases[] = {
        {"3 GiB sparse", 3LL * 1024 * 1024 * 1024, "",
         "ERROR: Refusing trickle trigger file t1: 3221225472 bytes, more than 1048576."},
        {"one byte over", 1024 * 1024 + 1, "",
         "ERROR: Refusing trickle trigger file t1: 1048577 bytes, more than 1048576."},
        {"NUL", 0, with_nul, "ERROR: Refusing trickle trigger file t1: it holds a NUL byte."},
    };
    for (const auto& c : cases) {
        if (c.sparse_size) {
            FILE* f = fopen("shared/t1", "wb");
            ASSERT_NE(f, nullptr);
            // Sets the size without writing data, so the 3 GiB file needs hardly any disk space.
            ASSERT_EQ(ftruncate(fileno(f), c.sparse_size), 0);
            fclose(f);
        } else {
            write_file("shared/t1", c.text);
        }
        // A refusal moves on to the next name, so t2 must go out in the same pass.
        write_file("shared/t2", "next");
        TEXTS lines = log_texts([&] { relay_trickle_files(vm); });
        EXPECT_EQ(lines, (TEXTS{"Reporting a trickle. (t1)", c.refusal,
                                "Trickle trigger file t1 kept as t1.refused.",
                                "Reporting a trickle. (t2)"}))
            << c.what;
        EXPECT_FALSE(exists("shared/t1")) << c.what;
        struct stat st;
        ASSERT_EQ(stat("shared/t1.refused", &st), 0) << c.what;
        // The whole file is kept, not just the part that was read. Each case reuses the name
        // t1.refused, so the size also shows that the newer file replaced the older one.
        EXPECT_EQ(st.st_size, c.sparse_size ? c.sparse_size : 14) << c.what;
        EXPECT_EQ(collect(), "<variety>t2</variety>\nnext") << c.what;
    }
    // A trickle just within the limit goes out whole.
    const std::string most(1024 * 1024, 'x');
    write_file("shared/t1", most);
    relay_trickle_files(vm);
    EXPECT_EQ(collect(), "<variety>t1</variety>\n" + most);
}

// Where the file cannot be set aside it stays, refused once, until the guest
// writes it anew.
TEST_F(TrickleRelayTest, RefusedTrickleThatCannotBeSetAsideIsPassedOverUntilItChanges) {
    // A file cannot be renamed over a directory, so setting t1 aside fails.
    ASSERT_EQ(mkdir("shared/t1.refused", 0700), 0);
    write_file("shared/t1.refused/x", "blocks the rename");
    FILE* f = fopen("shared/t1", "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ftruncate(fileno(f), 3LL * 1024 * 1024 * 1024), 0);
    fclose(f);
    TEXTS lines = log_texts([&] {
        // Three passes but one refusal: the file's version is remembered and the unchanged file is
        // skipped.
        for (int pass = 0; pass < 3; pass++) relay_trickle_files(vm);
    });
    EXPECT_EQ(
        lines,
        (TEXTS{"Reporting a trickle. (t1)",
               "ERROR: Refusing trickle trigger file t1: 3221225472 bytes, more than 1048576.",
               "ERROR: can't set aside trickle trigger file t1; it stays."}));
    EXPECT_TRUE(exists("shared/t1")) << "never deleted unsent";
    EXPECT_FALSE(exists(TRICKLE_UP_FILE));

    // New contents change the version, so the earlier refusal no longer applies.
    write_file("shared/t1", "rewritten");
    relay_trickle_files(vm);
    EXPECT_EQ(collect(), "<variety>t1</variety>\nrewritten");
    EXPECT_FALSE(exists("shared/t1"));
}

TEST_F(TrickleRelayTest, UnsafeNameIsNeitherReadNorDeleted) {
    write_file("init_data.xml", "<authenticator>key</authenticator>\n");
    // Seen from shared/, this name leads to the real init_data.xml in the slot, so only the name
    // check keeps it from being read and deleted.
    vm.trickle_trigger_files = {"../init_data.xml"};
    TEXTS lines = log_texts([&] {
        relay_trickle_files(vm);
        relay_trickle_files(vm);
    });
    EXPECT_EQ(lines, TEXTS{"ERROR: Refusing unsafe file name '../init_data.xml' for "
                           "trickle_trigger_file."});
    EXPECT_FALSE(exists(TRICKLE_UP_FILE));
    EXPECT_EQ(read_file("init_data.xml"), "<authenticator>key</authenticator>\n");
}

TEST_F(TrickleRelayTest, CpuTimeTrickleEveryPeriodOfElapsedTime) {
    std::vector<std::string> sent;
    TEXTS lines = log_texts([&] {
        // With a period of 3600, the first send is at 3600, since 3600 - 0 reaches it. 7199 is
        // 3599 after that and too early; 7200 is due again.
        for (double elapsed : {0.0, 1800.0, 3599.0, 3600.0, 5000.0, 7199.0, 7200.0, 9000.0}) {
            send_cpu_time_trickle(elapsed, 3600);
            std::string trickle = collect();
            if (!trickle.empty()) sent.push_back(trickle);
        }
    });
    EXPECT_EQ(sent, (std::vector<std::string>{
                        "<variety>cpu_time</variety>\n<cpu_time>3600.000000</cpu_time>",
                        "<variety>cpu_time</variety>\n<cpu_time>7200.000000</cpu_time>"}));
    EXPECT_EQ(lines,
              (TEXTS{"Status Report: Trickle-Up Event.", "Status Report: Trickle-Up Event."}));
}

TEST_F(TrickleRelayTest, CpuTimeTrickleWaitsForTheClientWithoutLosingItsTurn) {
    write_file(TRICKLE_UP_FILE, "uncollected");
    // Due, but a trickle waits, so the call returns before it records the time. The one at 3700 is
    // therefore still due, and 7299 is only 3599 after it.
    send_cpu_time_trickle(3600, 3600);
    EXPECT_EQ(collect(), "uncollected");
    send_cpu_time_trickle(3700, 3600);
    EXPECT_EQ(collect(), "<variety>cpu_time</variety>\n<cpu_time>3700.000000</cpu_time>");
    send_cpu_time_trickle(7299, 3600);
    EXPECT_EQ(collect(), "") << "the period counts from the trickle sent";
}

TEST_F(TrickleRelayTest, CpuTimeTrickleGoesAtOnceAfterARestart) {
    // The restored elapsed time is already past a period.
    send_cpu_time_trickle(5000.5, 3600);
    EXPECT_EQ(collect(), "<variety>cpu_time</variety>\n<cpu_time>5000.500000</cpu_time>");
}

}  // namespace
