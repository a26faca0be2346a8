#include "controller/log_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/temp_dir_test.h"

namespace {

// What happens to the files between two copies.
enum class OP {
    // Still expected to report APPENDED, with no bytes added, once a copy has been recorded.
    NOTHING,
    APPEND,          // the source grows in place
    ROTATE,          // the source is renamed away and a new one written
    SHRINK,          // the source is cut in place to its first `size` bytes
    REWRITE,         // the source is truncated and written anew in place
    DEST_REWRITE,    // someone else writes the destination in place
    DEST_SAME_SIZE,  // ... keeping its length, its end changed
    DEST_REPLACE,    // ... or puts another file in its place
    DEST_REMOVE,     // ... or removes it
    SOURCE_REMOVE,   // the source is gone: the copy fails, the old one stays
};

// One change and the kind of copy that must follow it.
struct STEP {
    OP op;
    // For DEST_SAME_SIZE this is the new ending, which must not be longer than the destination.
    std::string text;  // bytes written (or the size to shrink to, as digits)
    LOG_COPY_KIND kind;
};

class LogCopyTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        from = path("VBox.log");
        to = path("copy.log");
    }

    // ASSERT macros return from the function they stand in, so these helpers must return void. A
    // failure inside one leaves only the helper; the calling test goes on.
    void append(const std::string& name, const std::string& text) const {
        FILE* f = fopen(path(name).c_str(), "ab");
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }

    // Writes in place: the file keeps its inode.
    void rewrite(const std::string& name, const std::string& text) const {
        // Mode "r+b" opens only an existing file and does not truncate it, hence the ftruncate
        // before writing.
        FILE* f = fopen(path(name).c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(ftruncate(fileno(f), 0), 0);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }

    void apply(const STEP& step) {
        switch (step.op) {
            case OP::NOTHING:
                break;
            case OP::APPEND:
                append("VBox.log", step.text);
                break;
            case OP::ROTATE:
                // Renaming keeps the old file alive under another name, so the new log cannot be
                // given the same inode number and is seen as another file.
                ASSERT_EQ(rename(from.c_str(), path("VBox.log.1").c_str()), 0);
                write_file("VBox.log", step.text);
                break;
            case OP::SHRINK:
                ASSERT_EQ(truncate(from.c_str(), std::stol(step.text)), 0);
                break;
            case OP::REWRITE:
                rewrite("VBox.log", step.text);
                break;
            case OP::DEST_REWRITE:
                rewrite("copy.log", step.text);
                break;
            case OP::DEST_SAME_SIZE: {
                std::string old = read_file("copy.log");
                ASSERT_GE(old.size(), step.text.size());
                // Keeps the head and replaces the tail: with 300 bytes and "XX\n", 297 old bytes
                // are followed by the 3 new ones. The size check alone would miss this.
                rewrite("copy.log", old.substr(0, old.size() - step.text.size()) + step.text);
                break;
            }
            case OP::DEST_REPLACE:
                // Written beside the destination and renamed over it, so the path leads to a
                // different inode even when the bytes are equal.
                write_file("other.log", step.text);
                ASSERT_EQ(rename(path("other.log").c_str(), to.c_str()), 0);
                break;
            case OP::DEST_REMOVE:
                ASSERT_EQ(unlink(to.c_str()), 0);
                break;
            case OP::SOURCE_REMOVE:
                ASSERT_EQ(unlink(from.c_str()), 0);
                break;
        }
    }

    std::string from, to;
};

std::string lines(char c, int count, size_t length) {
    std::string s;
    for (int i = 0; i < count; i++) s += std::string(length - 1, c) + "\n";
    return s;
}

TEST_F(LogCopyTest, CopyEqualsSourceAfterEveryChange) {
    using K = LOG_COPY_KIND;
    const std::string start = "00:00:00.019520 VirtualBox VM 7.2.12 release log\n";
    struct Case {
        const char* name;
        // The steps build on each other, since the files and the copier's memory carry over from
        // one to the next.
        std::vector<STEP> steps;  // the first writes the source before any copy
    };
    // Several rows aim at one check each. The 3000 lines of 64 bytes make 192000 bytes, more than
    // one read block. Rewriting 100 bytes of "a" as 160 of "b" passes the inode and size checks
    // and is caught by the remembered last bytes. DEST_REPLACE puts back the very bytes the copy
    // held, so only the file's identity and times give it away.
    const Case cases[] = {
        {"growing log",
         {{OP::APPEND, start, K::WHOLE},
          {OP::APPEND, "00:00:01.000000 second\n", K::APPENDED},
          {OP::NOTHING, "", K::APPENDED},
          {OP::APPEND, "00:00:02.000000 half a li", K::APPENDED},
          {OP::APPEND, "ne\n", K::APPENDED},
          {OP::APPEND, lines('a', 3000, 64), K::APPENDED}}},
        {"rotated at a VM start",
         {{OP::APPEND, start + lines('o', 10, 40), K::WHOLE},
          {OP::ROTATE, start, K::WHOLE},
          {OP::APPEND, "00:00:01.000000 new run\n", K::APPENDED},
          // The new run's log outgrows the old one's copy.
          {OP::ROTATE, start + lines('n', 20, 40), K::WHOLE}}},
        {"shrunk in place",
         {{OP::APPEND, lines('s', 50, 30), K::WHOLE},
          {OP::SHRINK, "300", K::WHOLE},
          {OP::APPEND, "after the cut\n", K::APPENDED},
          {OP::SHRINK, "0", K::WHOLE},
          {OP::APPEND, "restarted\n", K::APPENDED}}},
        {"rewritten in place, longer",
         {{OP::APPEND, lines('a', 5, 20), K::WHOLE},
          {OP::REWRITE, lines('b', 8, 20), K::WHOLE},
          {OP::APPEND, "c\n", K::APPENDED}}},
        {"destination changed by someone else",
         {{OP::APPEND, lines('d', 10, 30), K::WHOLE},
          {OP::DEST_REWRITE, "edited", K::WHOLE},
          {OP::DEST_SAME_SIZE, "XX\n", K::WHOLE},
          {OP::APPEND, "more\n", K::APPENDED},
          {OP::DEST_REPLACE, lines('d', 10, 30) + "more\n", K::WHOLE},
          {OP::DEST_REMOVE, "", K::WHOLE},
          {OP::APPEND, "end\n", K::APPENDED}}},
    };
    for (const Case& c : cases) {
        // A fresh copier for each case: the paths are the same throughout, so an old one would
        // still remember the previous case's copy.
        LOG_COPIER copier;
        // The results are ignored because the first case has no files to remove. Without this, the
        // opening APPEND would extend the previous case's log.
        unlink(from.c_str());
        unlink(to.c_str());
        int n = 0;
        for (const STEP& step : c.steps) {
            apply(step);
            LOG_COPY_KIND kind;
            EXPECT_EQ(copier.copy(from.c_str(), to.c_str(), &kind), 0) << c.name << " step " << n;
            EXPECT_EQ(kind, step.kind) << c.name << " step " << n;
            // Checked after whole copies and appends alike, so a wrong offset or a repeated block
            // shows at the step that caused it.
            EXPECT_EQ(read_file("copy.log"), read_file("VBox.log")) << c.name << " step " << n;
            n++;
        }
    }
}

// Marks taken of files that had stood for a file-time tick stand for the
// files: an untouched pair is not read, and every change after them is still
// seen. A copy that wrote the destination leaves it fresh, so the next call
// reads again (and finds nothing new) before the marks are trusted.
TEST_F(LogCopyTest, SettledFilesAreToldApartByTheirMarks) {
    using K = LOG_COPY_KIND;
    const std::string log = lines('a', 10, 30);
    std::string same_size = log;
    same_size[same_size.size() - 2] = 'b';
    const STEP steps[] = {
        {OP::APPEND, log, K::WHOLE},         {OP::NOTHING, "", K::APPENDED},
        {OP::NOTHING, "", K::UNCHANGED},     {OP::NOTHING, "", K::UNCHANGED},
        {OP::APPEND, "more\n", K::APPENDED}, {OP::NOTHING, "", K::APPENDED},
        {OP::NOTHING, "", K::UNCHANGED},     {OP::DEST_SAME_SIZE, "XX\n", K::WHOLE},
        {OP::NOTHING, "", K::APPENDED},      {OP::REWRITE, same_size + "more\n", K::WHOLE},
        {OP::NOTHING, "", K::APPENDED},      {OP::ROTATE, log, K::WHOLE},
        {OP::NOTHING, "", K::APPENDED},      {OP::DEST_REMOVE, "", K::WHOLE},
        {OP::NOTHING, "", K::APPENDED},      {OP::NOTHING, "", K::UNCHANGED},
    };
    LOG_COPIER copier;
    int n = 0;
    for (const STEP& step : steps) {
        usleep(150 * 1000);
        apply(step);
        LOG_COPY_KIND kind;
        EXPECT_EQ(copier.copy(from.c_str(), to.c_str(), &kind), 0) << "step " << n;
        EXPECT_EQ(kind, step.kind) << "step " << n;
        EXPECT_EQ(read_file("copy.log"), read_file("VBox.log")) << "step " << n;
        n++;
    }
}

TEST_F(LogCopyTest, MissingSourceLeavesTheOldCopy) {
    LOG_COPIER copier;
    write_file("VBox.log", "first run\n");
    ASSERT_EQ(copier.copy(from.c_str(), to.c_str()), 0);
    // Only the operation is used by apply(); the kind in this step is a filler, and the real
    // expectation follows below.
    apply({OP::SOURCE_REMOVE, "", LOG_COPY_KIND::NONE});
    LOG_COPY_KIND kind;
    // The append fails on opening the source, the remembered state is dropped, and the error comes
    // from the whole copy tried next.
    EXPECT_EQ(copier.copy(from.c_str(), to.c_str(), &kind), -108);
    EXPECT_EQ(kind, LOG_COPY_KIND::NONE);
    EXPECT_EQ(read_file("copy.log"), "first run\n");

    // The next log is a new file: copied whole, not appended to the old copy.
    write_file("VBox.log", "second run, a longer log\n");
    // The failed call dropped the state for this destination, so the copy is whole even if the
    // file system gives the new log the old inode number.
    EXPECT_EQ(copier.copy(from.c_str(), to.c_str(), &kind), 0);
    EXPECT_EQ(kind, LOG_COPY_KIND::WHOLE);
    EXPECT_EQ(read_file("copy.log"), "second run, a longer log\n");
}

// State is kept by destination path, so copying one log between two copies of the other must not
// disturb its append.
TEST_F(LogCopyTest, DestinationsAreTrackedApart) {
    LOG_COPIER copier;
    std::string svc = path("VBoxSVC.log"), svc_copy = path("svc_copy.log");
    write_file("VBox.log", "vm\n");
    write_file("VBoxSVC.log", "service\n");
    LOG_COPY_KIND kind;
    ASSERT_EQ(copier.copy(from.c_str(), to.c_str(), &kind), 0);
    ASSERT_EQ(copier.copy(svc.c_str(), svc_copy.c_str(), &kind), 0);
    append("VBox.log", "vm 2\n");
    append("VBoxSVC.log", "service 2\n");
    ASSERT_EQ(copier.copy(from.c_str(), to.c_str(), &kind), 0);
    EXPECT_EQ(kind, LOG_COPY_KIND::APPENDED);
    ASSERT_EQ(copier.copy(svc.c_str(), svc_copy.c_str(), &kind), 0);
    EXPECT_EQ(kind, LOG_COPY_KIND::APPENDED);
    EXPECT_EQ(read_file("copy.log"), "vm\nvm 2\n");
    EXPECT_EQ(read_file("svc_copy.log"), "service\nservice 2\n");

    // Neither file has changed since the last copy, so without clear() the next one would be
    // APPENDED.
    copier.clear();
    ASSERT_EQ(copier.copy(from.c_str(), to.c_str(), &kind), 0);
    EXPECT_EQ(kind, LOG_COPY_KIND::WHOLE);
}

TEST_F(LogCopyTest, UnwritableDestinationFails) {
    LOG_COPIER copier;
    write_file("VBox.log", "text\n");
    // The parent directories do not exist, so the destination cannot be created although the
    // source is readable.
    std::string bad = path("no/such/dir/copy.log");
    LOG_COPY_KIND kind;
    EXPECT_EQ(copier.copy(from.c_str(), bad.c_str(), &kind), -108);
    EXPECT_EQ(kind, LOG_COPY_KIND::NONE);
}

}  // namespace
