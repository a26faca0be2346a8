// FloppyIO: a virtual floppy image used as a byte channel between the host
// and a program in the guest, for VMs without network or shared folder.
//
// Image layout (28672 bytes):
//   0      14335 bytes  host-to-guest text, zero-filled to the end of the area
//   14335  14335 bytes  guest-to-host text, same form
//   28670  1 byte       host-to-guest flag: 1 = written and not yet taken
//   28671  1 byte       guest-to-host flag
// A text occupies at most 14334 bytes, so every area ends in a zero byte.
// The two ends are different processes sharing the file; each flag byte is
// set to 1 by the sender and back to 0 by the receiver.
//
// Errors are recorded (error_code, error_message, newest first) and make
// every later operation refuse with -4 until clear_error; with F_THROW they
// throw FloppyIOException instead. Used from one thread.
#pragma once

#include <exception>
#include <fstream>
#include <string>

namespace FloppyIONS {

// The longest text one area carries.
constexpr int FLOPPY_TEXT_MAX = 14334;

// Constructor flags.
constexpr int F_KEEP_CONTENTS = 1;  // do not clear the image (ignored when it had to be created)
constexpr int F_NOCREATE = 2;       // open an existing image untruncated; create only when missing
constexpr int F_WAIT_SYNC = 4;      // send waits until taken; receive waits until data is there
constexpr int F_THROW = 8;          // errors throw FloppyIOException
constexpr int F_GUEST_SIDE = 16;    // the guest's end: input and output areas swapped

// Error codes.
constexpr int FLOPPY_E_STREAM = -1;     // the stream is in a failed state
constexpr int FLOPPY_E_TIMEOUT = -2;    // timed out waiting for the other end
constexpr int FLOPPY_E_OPEN = -3;       // the image could not be opened or created
constexpr int FLOPPY_E_NOT_READY = -4;  // the channel is not ready

class FloppyIOException : public std::exception {
  public:
    FloppyIOException(int code, const std::string& message);
    // The message, ". Error code = " and the code in decimal.
    const char* what() const noexcept override;

    int code;
    std::string message;

  private:
    std::string text_;
};

class FloppyIO {
  public:
    // Opens the image; never fails outright: a failure is recorded (or
    // thrown with F_THROW). An image the channel creates or truncates is
    // readable and writable by its owner only: it carries the user's
    // account key to the guest.
    FloppyIO(const char* path, int flags = 0);
    ~FloppyIO();
    FloppyIO(const FloppyIO&) = delete;
    FloppyIO& operator=(const FloppyIO&) = delete;

    // No error recorded and the stream in a good state.
    bool ready();
    // Zeroes the whole image, both flags included; -4 is recorded when the
    // channel is not ready.
    void reset();
    // Places text (cut to 14334 bytes) in the output area and raises its
    // flag: the number of bytes placed, or a negative error code.
    int send(const std::string& text);
    // Takes the input area's text up to its first zero byte and lowers its
    // flag: the text's length, or a negative error code.
    int receive(std::string& text);
    // Receives like receive(text), then returns the text of the last
    // successful receive of any channel in the process: after an error, the
    // text received before it.
    std::string receive();
    // Waits until the byte at flag_offset equals expected, checking every
    // 0.25 s: 0, or -2 after timeout_seconds (0 waits without end).
    int wait_for_sync(int flag_offset, char expected, int timeout_seconds);
    // Records an error and returns code (throws with F_THROW). A second error
    // reads "<new> (<old>)".
    int set_error(int code, const std::string& message);
    // Code 0, message empty, stream state cleared.
    void clear_error();

    int input_offset = 0;
    int input_size = 0;
    int output_offset = 0;
    int output_size = 0;
    int input_flag_offset = 0;
    int output_flag_offset = 0;
    bool wait_sync = false;
    int sync_timeout = 5;  // seconds
    int error_code = 0;
    std::string error_message;
    bool throw_errors = false;
    std::fstream stream;  // the image, open for reading and writing
    int image_size = 28672;

  private:
    // Stream operations that report failure as false, whether the stream
    // throws (F_THROW) or only sets its state, so every failure is recorded
    // with the channel's own code and message.
    bool open_stream(const char* path, std::ios::openmode mode);
    bool put(int offset, const char* data, int size);
    bool get(int offset, char* data, int size);
};

}  // namespace FloppyIONS
