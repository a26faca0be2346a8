// VBOX_CHECKPOINT: what the wrapper must remember across a restart of the
// job: the elapsed and CPU time already used, and the host ports chosen for
// the web application and the remote desktop, so that a restarted job
// forwards the same ports. Kept in vbox_checkpoint.xml in the slot directory:
//   <vbox_checkpoint>
//       <elapsed_time>123.500000</elapsed_time>
//       <cpu_time>100.000000</cpu_time>
//       <webapi_port>8080</webapi_port>
//       <remote_desktop_port>0</remote_desktop_port>
//   </vbox_checkpoint>
// The two ports are also published, once per slot, for other programs in the
// slot in vbox_webapi.xml and vbox_remote_desktop.xml, which the wrapper
// itself never reads.
//
// All files are named relative to the current directory (the slot). Used by
// the main thread only.
#pragma once

struct TEXT_STREAM;
struct XML_READER;

constexpr char VBOX_CHECKPOINT_FILENAME[] = "vbox_checkpoint.xml";
constexpr char VBOX_WEBAPI_FILENAME[] = "vbox_webapi.xml";
constexpr char VBOX_REMOTE_DESKTOP_FILENAME[] = "vbox_remote_desktop.xml";

struct VBOX_CHECKPOINT {
    double elapsed_time;      // seconds of job elapsed time at the checkpoint
    double cpu_time;          // seconds of CPU time at the checkpoint
    int webapi_port;          // host port of the web application forward; 0 = none
    int remote_desktop_port;  // host port of the remote desktop; 0 = none

    VBOX_CHECKPOINT() { clear(); }

    // All fields 0.
    void clear();

    // Stores the two times, then write(); returns its result. The caller has
    // put the current ports into the record before.
    int update(double elapsed_time, double cpu_time);

    // Replaces vbox_checkpoint.xml crash-safely (a reader sees the old or the
    // new complete file), then creates each port file that does not exist
    // yet, the same way; a port file that exists is never rewritten, even
    // when it holds 0. A file that cannot be written is logged and skipped,
    // leaving what was there. Returns 0.
    int write();

    // Reads vbox_checkpoint.xml. 0; -108 (ERR_FOPEN), without a message and
    // with the record untouched, when it cannot be opened (a fresh slot has
    // none); -112 (ERR_XML_PARSE) when the root is not vbox_checkpoint or the
    // file ends before its end tag. Values read before a failure are kept.
    // Unknown elements and stray text are logged item by item.
    int parse();

    // The same over a reader positioned at the start of a document.
    int parse(XML_READER& xp);

    // The texts of the three files.
    void print(TEXT_STREAM& out) const;
    void print_webapi(TEXT_STREAM& out) const;
    void print_remote_desktop(TEXT_STREAM& out) const;
};
