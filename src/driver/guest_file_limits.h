// Files the guest writes in shared/ are read only up to a size that fits
// their purpose: the guest may write any size (a sparse file of gigabytes
// costs it nothing), the wrapper must stay within a few MiB whatever it finds.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

// Far above what a job writes, far below what would strain the wrapper.
constexpr long long TRICKLE_FILE_LIMIT = 1024 * 1024;
constexpr long long TRIGGER_FILE_LIMIT = 64 * 1024;

// One version of a file: a change to any of these makes it a new file.
struct SHARED_FILE_VERSION {
    dev_t device = 0;
    ino_t inode = 0;
    long long size = 0;
    long long mtime_seconds = 0;
    long mtime_nanoseconds = 0;

    bool operator==(const SHARED_FILE_VERSION& other) const;
};

// The version of the entry at shared/<name> itself (a link is not followed).
// False when nothing can be looked at there.
bool shared_file_version(const std::string& name, SHARED_FILE_VERSION& version);

// shared/<name> whole when it holds at most limit bytes, through
// open_shared_file. The size is taken from the open file before anything is
// read, and the read stops past the limit should the file grow meanwhile.
// 0; ERR_FILE_TOO_BIG with nothing read (version.size tells how big);
// ERR_FOPEN; ERR_FREAD; ERR_MALLOC. version is that of the file opened.
int read_shared_file_within(const std::string& name, long long limit, std::string& text,
                            SHARED_FILE_VERSION& version);

// Files refused for their size, by name: such a file is passed over until it
// changes, so the refusal is said once and the file not read every pass.
class REFUSED_GUEST_FILES {
  public:
    // shared/<name> is the very version refused before.
    bool still_refused(const std::string& name);
    void remember(const std::string& name, const SHARED_FILE_VERSION& version);
    void forget(const std::string& name);

  private:
    std::map<std::string, SHARED_FILE_VERSION> refused_;
};
