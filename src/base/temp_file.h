// A temporary file beside the file it will become. Whatever the program writes in place of
// an existing file (pictures, the encoder's output) is first written under such a name and
// renamed over the target only when whole, so a failure never leaves a half-written file.
#pragma once

#include <string>

namespace kv {

// Owns one temporary file: closes it and removes it unless it was released.
class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    // Creates a new, empty file with a name no one else has in target's folder: hidden,
    // ".<name>.<16 hex digits>.tmp", the target's name cut to 200 bytes so the temporary
    // name stays within the file system's limit even when the target's is at it.
    // Returns 0, or the system's error number.
    int create(const std::string& target);

    int fd() const { return m_fd; }
    const std::string& path() const { return m_path; }

    // Closes the descriptor; returns the system's error number or 0 (a network file
    // system reports late errors here).
    int close();

    // The file now lives under another name, or another owner removes it: nothing to
    // remove any more.
    void release() { m_path.clear(); }

private:
    int m_fd = -1;
    std::string m_path;
};

} // namespace kv
