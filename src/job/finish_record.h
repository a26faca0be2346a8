// VBOX_FINISH_RECORD: the finish a run has decided on, kept in the slot from
// before the VM and its disk are removed until the process ends. A wrapper
// killed in between (a shutdown, a power cut) leaves a slot whose VM may be
// half removed and whose disk may be gone; the next start finds the record
// and finishes the same way instead of trying to run the VM again. Kept in
// vbox_finishing.txt:
//   <exit status>
//   notice            (or an empty line: no message for the client)
//   <message, as it is, line ends included, to the end of the file>
#pragma once

#include <string>

constexpr char VBOX_FINISH_RECORD_FILENAME[] = "vbox_finishing.txt";

struct VBOX_FINISH_RECORD {
    int status = 0;
    bool is_notice = false;  // the message goes to the client as a notice
    std::string message;     // only with is_notice
};

// The record's text and back. parse: false (record untouched) unless the
// first line is a whole decimal number within an int.
std::string finish_record_text(const VBOX_FINISH_RECORD& record);
bool parse_finish_record(const std::string& text, VBOX_FINISH_RECORD& record);

// Replaces the file in one step (a crash leaves the old one or the new one).
// 0, or replace_file's error.
int write_finish_record(const VBOX_FINISH_RECORD& record);

// 0; -161 (ERR_NOT_FOUND) when there is no file; -126 (ERR_BAD_FORMAT) when
// it cannot be read as a record (record untouched).
int read_finish_record(VBOX_FINISH_RECORD& record);
