#include "job/vbox_checkpoint.h"

#include <cstdio>

#include "job/atomic_file.h"
#include "lib/fs/file_info.h"
#include "lib/fs/file_io.h"
#include "lib/log/log_msg.h"
#include "lib/text/error_codes.h"
#include "lib/text/error_text.h"
#include "lib/text/mfile.h"
#include "lib/text/text_stream.h"
#include "lib/util/checked_number.h"
#include "lib/xml/xml_reader.h"

namespace {

// Formats a file's text with print and replaces the file with it; a failure
// is logged here and leaves the file as it was.
void write_state_file(const char* path, const VBOX_CHECKPOINT& cp,
                      void (VBOX_CHECKPOINT::*print)(TEXT_STREAM&) const) {
    MFILE text;
    TEXT_STREAM out;
    out.init_mfile(text);
    (cp.*print)(out);
    // Out of memory leaves no text: an empty file must never replace a good one.
    int retval = text.buf && text.len > 0
                     ? replace_file(path, text.buf, static_cast<size_t>(text.len))
                     : ERR_MALLOC;
    // The log line is the only sign of a failure; write() goes on to the next file.
    if (retval) {
        log_msg("VBOX_CHECKPOINT::write(): can't write %s: %s", path, error_text(retval));
    }
}

}  // namespace

void VBOX_CHECKPOINT::clear() {
    elapsed_time = 0;
    cpu_time = 0;
    webapi_port = 0;
    remote_desktop_port = 0;
}

// The record keeps the new times even when the file could not be written.
int VBOX_CHECKPOINT::update(double elapsed, double cpu) {
    elapsed_time = elapsed;
    cpu_time = cpu;
    return write();
}

int VBOX_CHECKPOINT::write() {
    write_state_file(VBOX_CHECKPOINT_FILENAME, *this, &VBOX_CHECKPOINT::print);
    // A port file that could not be created is tried again at the next write(); once it exists,
    // later port changes reach only the checkpoint.
    if (!path_exists_nofollow(VBOX_WEBAPI_FILENAME)) {
        write_state_file(VBOX_WEBAPI_FILENAME, *this, &VBOX_CHECKPOINT::print_webapi);
    }
    if (!path_exists_nofollow(VBOX_REMOTE_DESKTOP_FILENAME)) {
        write_state_file(VBOX_REMOTE_DESKTOP_FILENAME, *this,
                         &VBOX_CHECKPOINT::print_remote_desktop);
    }
    return 0;
}

// %f keeps six decimals, so 1234.0000014 is stored as 1234.000001.
void VBOX_CHECKPOINT::print(TEXT_STREAM& out) const {
    out.printf(
        "<vbox_checkpoint>\n"
        "    <elapsed_time>%f</elapsed_time>\n"
        "    <cpu_time>%f</cpu_time>\n"
        "    <webapi_port>%d</webapi_port>\n"
        "    <remote_desktop_port>%d</remote_desktop_port>\n"
        "</vbox_checkpoint>\n",
        elapsed_time, cpu_time, webapi_port, remote_desktop_port);
}

void VBOX_CHECKPOINT::print_webapi(TEXT_STREAM& out) const {
    out.printf(
        "<webapi>\n"
        "  <host_port>%d</host_port>\n"
        "</webapi>\n",
        webapi_port);
}

void VBOX_CHECKPOINT::print_remote_desktop(TEXT_STREAM& out) const {
    out.printf(
        "<remote_desktop>\n"
        "  <host_port>%d</host_port>\n"
        "</remote_desktop>\n",
        remote_desktop_port);
}

int VBOX_CHECKPOINT::parse() {
    FILE* f = fopen_retry(VBOX_CHECKPOINT_FILENAME, "r");
    if (!f) return ERR_FOPEN;
    TEXT_STREAM stream;
    stream.init_file(f);
    XML_READER xp(&stream);
    int retval = parse(xp);
    // The stream reads from f, so f is closed only after the parse, whatever its result.
    fclose(f);
    return retval;
}

int VBOX_CHECKPOINT::parse(XML_READER& xp) {
    if (!xp.expect_root("vbox_checkpoint")) return ERR_XML_PARSE;
    while (!xp.next_tag()) {
        if (xp.current_is_tag) {
            if (xp.tag_equals("/vbox_checkpoint")) return 0;
            // A damaged file must not turn into wild times or ports.
            if (xp.read_double("elapsed_time", elapsed_time)) {
                elapsed_time = checked_number("elapsed_time", elapsed_time, 0, MAX_INT_SECONDS, 0);
                continue;
            }
            if (xp.read_double("cpu_time", cpu_time)) {
                cpu_time = checked_number("cpu_time", cpu_time, 0, MAX_INT_SECONDS, 0);
                continue;
            }
            if (xp.read_int("webapi_port", webapi_port)) {
                webapi_port = checked_int("webapi_port", webapi_port, 0, MAX_PORT, 0);
                continue;
            }
            if (xp.read_int("remote_desktop_port", remote_desktop_port)) {
                remote_desktop_port =
                    checked_int("remote_desktop_port", remote_desktop_port, 0, MAX_PORT, 0);
                continue;
            }
        }
        log_msg("VBOX_CHECKPOINT::parse(): unexpected text %s", xp.current_tag);
    }
    return ERR_XML_PARSE;
}
