// A strict reading of vbox_job.xml's structure, line by line, for the job
// check: the job reader itself passes over what it does not know, which
// leaves a typo in an element's name silent.
#pragma once

#include <string>
#include <vector>

struct JOB_PROBLEM {
    int line = 0;  // 1-based line of the file; 0 when no line applies
    bool error = true;
    std::string message;
};

struct JOB_ELEMENT {
    std::string name;
    int line = 0;
    std::string text;        // the text directly inside, trimmed, entities decoded
    bool empty_tag = false;  // written <name/>
    std::vector<JOB_ELEMENT> children;
};

// Reads the elements of text into root (the document element). Problems of
// structure (no root, a second root, a tag left open, an end tag that does
// not match, text outside the root, a damaged tag) are appended to
// problems. False when there is no document element at all.
bool scan_job_file(const std::string& text, JOB_ELEMENT& root, std::vector<JOB_PROBLEM>& problems);
