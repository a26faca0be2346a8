/*
 * Drives relay_intermediate_uploads pass by pass and follows each record's two flags from waiting,
 * through requested, to done. Requests and verdicts travel as files in the slot, and the log lines
 * of a pass show which step it took. Apart from the successful upload, the tests cover a client
 * error, a request that cannot be written and names that must not be uploaded.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "controller/vbox_vm.h"
#include "driver/guest_services.h"
#include "runtime/trickle_messages.h"
#include "runtime/upload_status_file.h"
#include "support/log_capture.h"
#include "support/temp_dir_test.h"

namespace {

using TEXTS = std::vector<std::string>;

// A standalone runtime in the slot: a request is the file velto_ufr_<name>,
// and the test plays the client by writing velto_ufs_<name> and announcing it.
class IntermediateUploadTest : public SlotDirTest {
  protected:
    // The runtime's message state outlives a single test, so it is reset before and after each
    // one; otherwise a verdict for out.dat could reach the next test using that name.
    void SetUp() override {
        SlotDirTest::SetUp();
        reset_trickle_messages();
        ASSERT_EQ(mkdir("shared", 0700), 0);
    }
    void TearDown() override {
        reset_trickle_messages();
        SlotDirTest::TearDown();
    }

    bool requested(const std::string& name) const {
        return access(path(UPLOAD_REQUEST_PREFIX + name).c_str(), F_OK) == 0;
    }
    // The status file must be written before handle_upload_file_status runs, since that call takes
    // the verdict in; the next pass then sees it.
    void client_reports(const std::string& name, int status) const {
        write_file(UPLOAD_STATUS_PREFIX + name,
                   "<status>" + std::to_string(status) + "</status>\n");
        handle_upload_file_status();
    }
    TEXTS pass() {
        return log_texts([&] { relay_intermediate_uploads(vm); });
    }

    vboxmanage::VBOX_VM vm;
};

TEST_F(IntermediateUploadTest, RequestedOnceTheFileIsThereThenFollowedUntilUploaded) {
    vm.intermediate_upload_files = {VBOX_INTERMEDIATE_UPLOAD("out.dat")};
    // The reference stays valid because the vector is not resized during the test.
    const VBOX_INTERMEDIATE_UPLOAD& upload = vm.intermediate_upload_files[0];
    EXPECT_EQ(pass(), TEXTS{});
    EXPECT_FALSE(requested("out.dat"));

    write_file("shared/out.dat", "result");
    EXPECT_EQ(pass(), TEXTS{"Reporting an intermediate file. (out.dat)"});
    EXPECT_TRUE(requested("out.dat")) << "the bare name, not the shared/ path";
    EXPECT_TRUE(upload.upload_requested);

    // With the request file removed, a second request would create it again, which the last check
    // would notice.
    ASSERT_EQ(unlink(path(UPLOAD_REQUEST_PREFIX + std::string("out.dat")).c_str()), 0);
    EXPECT_EQ(pass(), TEXTS{}) << "no verdict yet";
    client_reports("out.dat", 0);
    EXPECT_EQ(pass(), TEXTS{"Intermediate file uploaded. (out.dat)"});
    EXPECT_TRUE(upload.done);
    EXPECT_EQ(pass(), TEXTS{});
    EXPECT_FALSE(requested("out.dat")) << "never requested again";
}

TEST_F(IntermediateUploadTest, ClientFailureIsAskedAboutAgain) {
    vm.intermediate_upload_files = {VBOX_INTERMEDIATE_UPLOAD("out.dat")};
    write_file("shared/out.dat", "result");
    pass();
    // A status other than 0 does not settle the upload: the record stays requested and not done,
    // so each later pass asks for the status again without logging or sending a new request.
    client_reports("out.dat", -127);
    EXPECT_EQ(pass(), TEXTS{});
    EXPECT_EQ(pass(), TEXTS{});
    EXPECT_TRUE(vm.intermediate_upload_files[0].upload_requested);
    EXPECT_FALSE(vm.intermediate_upload_files[0].done);
}

// Here done means that no more work is tried, not that the file was uploaded: it is set while
// upload_requested stays false, and the next pass skips the record.
TEST_F(IntermediateUploadTest, RefusedRequestGivesTheFileUp) {
    vm.intermediate_upload_files = {VBOX_INTERMEDIATE_UPLOAD("taken")};
    write_file("shared/taken", "result");
    // The request file cannot be created.
    ASSERT_EQ(mkdir((UPLOAD_REQUEST_PREFIX + std::string("taken")).c_str(), 0700), 0);
    EXPECT_EQ(pass(), (TEXTS{"Reporting an intermediate file. (taken)",
                             "velto_upload_file() failed: fopen() failed"}));
    EXPECT_TRUE(vm.intermediate_upload_files[0].done);
    EXPECT_FALSE(vm.intermediate_upload_files[0].upload_requested);
    EXPECT_EQ(pass(), TEXTS{});
}

TEST_F(IntermediateUploadTest, OnlyARegularFileReachedWithoutLinksCounts) {
    // Two names lead to this file through links: "link" directly, and "up/host_file" by way of a
    // linked directory.
    write_file("host_file", "host secret\n");
    ASSERT_EQ(symlink(path("host_file").c_str(), "shared/link"), 0);
    ASSERT_EQ(mkfifo("shared/fifo", 0600), 0);
    ASSERT_EQ(mkdir("shared/dir", 0700), 0);
    ASSERT_EQ(symlink("..", "shared/up"), 0);
    for (const char* name : {"link", "fifo", "dir", "up/host_file", "../host_file"})
        vm.intermediate_upload_files.emplace_back(name);
    EXPECT_EQ(pass(), TEXTS{"ERROR: Refusing unsafe file name '../host_file' for "
                            "intermediate_upload_file."});
    // The second pass is silent because the refusal is logged once per name. The records are not
    // marked done, so they are looked at again in every pass.
    EXPECT_EQ(pass(), TEXTS{});
    for (const auto& upload : vm.intermediate_upload_files) {
        EXPECT_FALSE(upload.upload_requested) << upload.file_name;
        EXPECT_FALSE(upload.done) << upload.file_name;
    }
}

}  // namespace
