/*
 * Handles the files a job exchanges with the client through its slot. Trickles are moved out and
 * upload requests answered, and what was taken in is appended to the session's result with the
 * run's number. The marker files of an ending belong to a single run: they are cleared so that
 * none carries over, and read into that run's RUN_RESULT.
 */
#include "side_traffic.h"

#include <cstdio>
#include <cstdlib>

#include "lib/fs/dir_listing.h"
#include "lib/fs/file_info.h"
#include "lib/fs/file_io.h"
#include "lib/fs/file_ops.h"
#include "lib/text/error_codes.h"
#include "runtime/logical_names.h"
#include "slot_prep.h"

namespace {

const char UFR_PREFIX[] = "velto_ufr_";
const char UFS_PREFIX[] = "velto_ufs_";
// sizeof counts the closing zero, so this is 11 - 1 = 10. UFS_PREFIX has the same length.
constexpr size_t PREFIX_LEN = sizeof(UFR_PREFIX) - 1;

// The job may scan the slot at any moment; it must see a whole file, and no
// other name beginning with velto_ufs_ (the hidden temporary one is skipped).
int write_upload_status(const std::string& slot_dir, const std::string& name, int status) {
    std::string path = slot_dir + "/" + UFS_PREFIX + name;
    std::string temp = slot_dir + "/." + UFS_PREFIX + name + ".tmp";
    FILE* f = fopen_retry(temp.c_str(), "w");
    if (!f) return ERR_FOPEN;
    fprintf(f, "<status>%d</status>\n", status);
    // The text is buffered, so a full disk may show up no earlier than here; the file must not get
    // its final name then.
    if (fclose(f)) return ERR_FOPEN;
    return rename_file(temp.c_str(), path.c_str());
}

int answer_one(const std::string& slot_dir, const std::string& collect_dir, const std::string& name,
               const SCENARIO& scenario, int run, SESSION_RESULT& result) {
    UPLOAD_RECORD u;
    u.run = run;
    u.name = name;
    u.status = scenario.upload_status_for(name);
    std::string logical = slot_dir + "/" + name;
    std::string physical;
    // A result equal to logical already begins with slot_dir; prefixing it again would double a
    // relative slot path.
    resolve_file_name(logical.c_str(), physical);
    // A link file names its target relative to the slot, where the job runs.
    if (!physical.empty() && physical[0] != '/' && physical != logical)
        physical = slot_dir + "/" + physical;
    // A file that can't be copied leaves collected empty, but the request is still answered with
    // the scenario's status.
    if (file_exists(physical.c_str()) && !make_dirs(collect_dir)) {
        std::string copy = collect_dir + "/upload_" + name;
        if (!copy_file(physical.c_str(), copy.c_str())) u.collected = copy;
    }
    // The answer is written before the request is deleted. If writing fails, the request stays in
    // the slot and is not recorded.
    int retval = write_upload_status(slot_dir, name, u.status);
    if (retval) return retval;
    delete_file((slot_dir + "/" + UFR_PREFIX + name).c_str());
    result.uploads.push_back(u);
    return 0;
}

}  // namespace

int collect_trickle(const std::string& slot_dir, const std::string& collect_dir, int run,
                    SESSION_RESULT& result) {
    std::string from = slot_dir + "/trickle_up.xml";
    if (!file_exists(from.c_str())) return ERR_NOT_FOUND;
    if (make_dirs(collect_dir)) return ERR_RENAME;
    TRICKLE_RECORD t;
    t.run = run;
    // Counts over all runs: with two trickles recorded this is trickle_up_3.xml, so a later run
    // does not overwrite an earlier one's.
    t.path = collect_dir + "/trickle_up_" + std::to_string(result.trickles.size() + 1) + ".xml";
    read_file_string(from.c_str(), t.text);
    if (rename_file(from.c_str(), t.path.c_str())) return ERR_RENAME;
    result.trickles.push_back(t);
    return 0;
}

int answer_upload_requests(const std::string& slot_dir, const std::string& collect_dir,
                           const SCENARIO& scenario, int run, SESSION_RESULT& result) {
    // Names are gathered before any is answered, because answering adds and removes entries in the
    // directory being listed.
    std::vector<std::string> names;
    DIR_LISTER lister(slot_dir);
    for (std::string entry; lister.next_entry(entry);) {
        // "velto_ufr_out.txt" yields "out.txt"; the bare prefix names no file and is passed over.
        if (entry.compare(0, PREFIX_LEN, UFR_PREFIX) == 0 && entry.size() > PREFIX_LEN) {
            names.push_back(entry.substr(PREFIX_LEN));
        }
    }
    int answered = 0;
    for (const std::string& name : names) {
        int retval = answer_one(slot_dir, collect_dir, name, scenario, run, result);
        if (retval) return retval;
        answered++;
    }
    return answered;
}

int clear_end_files(const std::string& slot_dir) {
    int retval = delete_file((slot_dir + "/velto_finish_called").c_str());
    // Tried even if the first deletion failed; the first error is the one returned.
    int r2 = delete_file((slot_dir + "/velto_temporary_exit").c_str());
    return retval ? retval : r2;
}

void read_end_files(const std::string& slot_dir, RUN_RESULT& r) {
    std::string finish = slot_dir + "/velto_finish_called";
    std::string temporary = slot_dir + "/velto_temporary_exit";
    r.finish_called = !read_file_string(finish.c_str(), r.finish_text);
    r.temporary_exit = !read_file_string(temporary.c_str(), r.temporary_exit_text);
    // atoi stops at the line break: "3600\nWaiting for memory" gives 3600, and a first line
    // without a leading number gives 0.
    if (r.temporary_exit) r.temporary_exit_delay = atoi(r.temporary_exit_text.c_str());
}
