// What a watcher of the job can learn: graphics_status.xml in the slot
// directory, rewritten by the job with its progress and the client's requests
// for a graphics program in the same slot, and the announcements on channel 3
// that tell the client where the job's web graphics page or remote desktop
// can be reached.
#pragma once

struct RUNTIME_STATUS;
struct TEXT_STREAM;
struct XML_READER;

constexpr const char GRAPHICS_STATUS_FILE[] = "graphics_status.xml";

// Room for an announced URL or address, the terminating NUL included.
constexpr int ANNOUNCEMENT_SIZE = 256;

// Rewrites graphics_status.xml with the time now, the caller's three values
// and the five request flags of the runtime's status. Always 0: a file that
// cannot be created is simply not written. Job's thread.
int write_graphics_status(double cpu_time, double elapsed_time, double fraction_done);

// The file's thirteen lines for these values (numbers as %f, flags as %d:
// no_heartbeat, suspended, quit_request, abort_request, network_suspended).
void write_graphics_status(TEXT_STREAM& out, double updated_time, double cpu_time,
                           double elapsed_time, double fraction_done, const RUNTIME_STATUS& status);

// For a graphics program: reads graphics_status.xml. The four numbers start
// at 0 and status all zeros; what is read is stored as it comes. 0; -108
// (ERR_FOPEN) when the file cannot be opened; -112 (ERR_XML_PARSE) when it
// is not a complete graphics_status element, the values read so far kept.
// Unknown tags and text are passed over.
int read_graphics_status(double& updated_time, double& cpu_time, double& elapsed_time,
                         double& fraction_done, RUNTIME_STATUS& status);

// The same reading from a reader positioned before the document: 0 or -112.
int read_graphics_status(XML_READER& xp, double& updated_time, double& cpu_time,
                         double& elapsed_time, double& fraction_done, RUNTIME_STATUS& status);

// The same reading from a text: 0 or -112.
int parse_graphics_status(const char* text, double& updated_time, double& cpu_time,
                          double& elapsed_time, double& fraction_done, RUNTIME_STATUS& status);

// Queue "<web_graphics_url>%s</web_graphics_url>" and
// "<remote_desktop_addr>%s</remote_desktop_addr>" for the client, the text
// cut to 255 characters. A text not yet sent is replaced by the next call.
// No effect when the runtime is standalone or the text is null. Job's thread.
void set_web_graphics_url(const char* url);
void set_remote_desktop_address(const char* address);

// Back to nothing pending. For start-up and tests; not while the timer
// thread runs.
void reset_announcements();
