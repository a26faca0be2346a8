// One process as its /proc/<pid>/stat line describes it, and the parser of
// that line. Parsing takes the text, so it is tested without a process.
#pragma once

#include <vector>

// Sizes are in bytes, times in seconds (100 clock ticks per second).
struct PROCESS_INFO {
    int pid;
    int parent_pid;
    double virtual_size;
    double resident_size;  // resident pages × the system page size
    int page_fault_count;  // minor + major
    double user_time;
    double kernel_time;
    // The job's own processes: the table's reader, any command containing
    // "velto" (any case), and whatever a tree sum counted.
    bool is_framework_process;
    bool is_low_priority;       // priority field 39 (nice 19)
    char command[256];          // the command name between the parentheses
    bool counted;               // set by tree walks so no process is counted twice
    std::vector<int> children;  // pids whose parent_pid is this one, table order

    PROCESS_INFO() { clear(); }
    // All zeros, an empty command and no children.
    void clear();
};

// Parses one stat line ("pid (command) state ppid ..."): all 39 standard
// fields must be there, else false and info is unspecified. The command ends
// at the first ')', so a command containing one makes its line unparsable.
// Sets every field but children and counted (false); is_framework_process
// only from the command name.
bool parse_process_stat(const char* line, PROCESS_INFO& info);

// The state letter of a stat line ('R', 'S', 'Z', ...), read after the last
// ')' so that any command name is passed over; 0 when the line has none.
char process_stat_state(const char* line);

// Whether command contains "velto" without regard to case.
bool is_framework_command(const char* command);
