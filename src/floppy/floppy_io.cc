#include "floppy/floppy_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "lib/util/clock.h"

namespace FloppyIONS {

namespace {

const char kNoCreateFailed[] =
    "Error while creating floppy I/O file, because it wasn't found even though F_NOCREATE was "
    "specified!";
const char kCreateFailed[] = "Error while creating floppy I/O file!";
const char kNotReady[] = "Stream is not ready!";
const char kSendFailed[] = "I/O Stream reported no-good state while sending!";
const char kReceiveFailed[] = "I/O Stream reported no-good state while receiving!";
const char kWaitFailed[] = "I/O Stream reported no-good state while waiting for sync!";
const char kTimedOut[] = "Timed-out while waiting for sync!";

// What the receive() form hands back; shared by every channel of the process.
std::string received_text;

// The image carries the user's account key to the guest, so an image the
// channel creates or truncates is its owner's alone, whatever the umask
// (VirtualBox runs as the same user). Only regular files are touched; any
// failure here is left for the stream's own open to report.
void make_private_image(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, S_IRUSR | S_IWUSR);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) (void)fchmod(fd, S_IRUSR | S_IWUSR);
    close(fd);
}

long long whole_seconds() {
    return static_cast<long long>(now_seconds());
}

}  // namespace

FloppyIOException::FloppyIOException(int code_, const std::string& message_)
    : code(code_), message(message_), text_(message_ + ". Error code = " + std::to_string(code_)) {}

const char* FloppyIOException::what() const noexcept {
    return text_.c_str();
}

FloppyIO::FloppyIO(const char* path, int flags) {
    error_code = 0;
    error_message.clear();
    const std::ios::openmode mode = std::ios::in | std::ios::out | std::ios::binary;
    bool keep_contents = flags & F_KEEP_CONTENTS;
    if (flags & F_THROW) {
        stream.exceptions(std::ios::failbit | std::ios::badbit);
        throw_errors = true;
    }

    if (flags & F_NOCREATE) {
        // A missing image is the expected reason for this open to fail, even
        // when the stream throws; only the creation below may end the channel.
        if (!open_stream(path, mode)) {
            stream.clear();
            make_private_image(path);
            if (!open_stream(path, mode | std::ios::trunc)) {
                set_error(FLOPPY_E_OPEN, kNoCreateFailed);
                return;
            }
            keep_contents = false;
        }
    } else {
        make_private_image(path);
        if (!open_stream(path, mode | std::ios::trunc)) {
            set_error(FLOPPY_E_OPEN, kCreateFailed);
            return;
        }
        // The open emptied the file: clearing it gives it the image's size.
        keep_contents = false;
    }

    image_size = 28672;
    input_size = output_size = image_size / 2 - 1;
    if (flags & F_GUEST_SIDE) {
        output_offset = output_size;
        input_offset = 0;
        output_flag_offset = image_size - 1;
        input_flag_offset = image_size - 2;
    } else {
        output_offset = 0;
        input_offset = input_size;
        output_flag_offset = image_size - 2;
        input_flag_offset = image_size - 1;
    }
    wait_sync = flags & F_WAIT_SYNC;
    sync_timeout = 5;
    if (!keep_contents) reset();
}

FloppyIO::~FloppyIO() {
    // A failing close must not throw out of the destructor.
    stream.exceptions(std::ios::goodbit);
    if (stream.is_open()) stream.close();
}

bool FloppyIO::ready() {
    return error_code == 0 && stream.good();
}

void FloppyIO::reset() {
    if (!ready()) {
        set_error(FLOPPY_E_NOT_READY, kNotReady);
        return;
    }
    // A failed write leaves the stream not good, which the next operation
    // reports as not ready.
    const std::string zeros(image_size, '\0');
    put(0, zeros.data(), image_size);
}

int FloppyIO::send(const std::string& text) {
    std::string buffer(output_size, '\0');
    if (!ready()) return set_error(FLOPPY_E_NOT_READY, kNotReady);
    // One byte is always left zero so the guest finds the text's end.
    const size_t room = output_size > 0 ? output_size - 1 : 0;
    const size_t count = text.size() < room ? text.size() : room;
    memcpy(&buffer[0], text.data(), count);

    if (!stream.good()) return set_error(FLOPPY_E_STREAM, kSendFailed);
    if (!put(output_offset, buffer.data(), output_size)) {
        return set_error(FLOPPY_E_STREAM, kSendFailed);
    }
    // The flag goes after the data, so the other end never sees it raised
    // over a half-written area.
    const char raised = 1;
    if (!put(output_flag_offset, &raised, 1)) return set_error(FLOPPY_E_STREAM, kSendFailed);
    if (wait_sync) {
        const int retval = wait_for_sync(output_flag_offset, 0, sync_timeout);
        if (retval < 0) return retval;
    }
    return static_cast<int>(count);
}

int FloppyIO::receive(std::string& text) {
    if (!ready()) return set_error(FLOPPY_E_NOT_READY, kNotReady);
    if (wait_sync) {
        const int retval = wait_for_sync(input_flag_offset, 1, sync_timeout);
        if (retval < 0) return retval;
    }
    if (!stream.good()) return set_error(FLOPPY_E_STREAM, kReceiveFailed);

    std::string buffer(input_size, '\0');
    if (!get(input_offset, &buffer[0], input_size)) {
        return set_error(FLOPPY_E_STREAM, kReceiveFailed);
    }
    const char lowered = 0;
    if (!put(input_flag_offset, &lowered, 1)) return set_error(FLOPPY_E_STREAM, kReceiveFailed);

    text = buffer.substr(0, buffer.find('\0'));
    received_text = text;
    return static_cast<int>(text.size());
}

std::string FloppyIO::receive() {
    std::string text;
    receive(text);
    return received_text;
}

int FloppyIO::wait_for_sync(int flag_offset, char expected, int timeout_seconds) {
    const long long deadline = whole_seconds() + timeout_seconds;
    while (timeout_seconds == 0 || whole_seconds() <= deadline) {
        if (!stream.good()) return set_error(FLOPPY_E_STREAM, kWaitFailed);
        char flag = 0;
        if (!get(flag_offset, &flag, 1)) return set_error(FLOPPY_E_STREAM, kWaitFailed);
        if (flag == expected) return 0;
        sleep_seconds(0.25);
    }
    return set_error(FLOPPY_E_TIMEOUT, kTimedOut);
}

int FloppyIO::set_error(int code, const std::string& message) {
    error_code = code;
    if (error_message.empty()) {
        error_message = message;
    } else {
        error_message = message + " (" + error_message + ")";
    }
    if (throw_errors) throw FloppyIOException(code, message);
    return code;
}

void FloppyIO::clear_error() {
    error_code = 0;
    error_message.clear();
    stream.clear();
}

// The stream throws only with F_THROW; either way its failure is caught here
// and turned into the channel's own error by the caller. ios_base::failure is
// caught as std::exception because the library may throw either ABI's type.
bool FloppyIO::open_stream(const char* path, std::ios::openmode mode) {
    try {
        stream.open(path, mode);
    } catch (const std::exception&) {
        return false;
    }
    return stream.is_open() && stream.good();
}

// Each write is flushed at once: the other end reads the file, not our buffer.
bool FloppyIO::put(int offset, const char* data, int size) {
    try {
        stream.seekp(offset);
        stream.write(data, size);
        stream.flush();
    } catch (const std::exception&) {
        return false;
    }
    return stream.good();
}

// Seeking drops the stream's read buffer, so each read sees what the other
// end wrote since.
bool FloppyIO::get(int offset, char* data, int size) {
    try {
        stream.seekg(offset);
        stream.read(data, size);
    } catch (const std::exception&) {
        return false;
    }
    return stream.good();
}

}  // namespace FloppyIONS
