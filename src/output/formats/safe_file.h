// Replacing a file without ever losing the old one. Every picture file the program writes
// goes through here: the bytes are written to a temporary file beside the target, each
// write checked for its full length, synced (or, for new files written as a batch, left to
// one sync at the batch's end), and only then renamed over the target. A
// full disk, a file-size limit or a missing permission therefore leaves the existing file
// as it was and no half-written file behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace kv {

// A file could not be written. what() reads "cannot write '<path>': <reason>", the reason
// being the system's text (for example "No space left on device") or the encoder's.
class FileWriteError : public std::runtime_error {
public:
    FileWriteError(std::string path, std::string reason, int error = 0);
    const std::string& path() const { return m_path; }
    const std::string& reason() const { return m_reason; }
    // The system's error number, 0 when the failure was no system call's.
    int error() const { return m_error; }
    // Whether the folder itself refuses the file (no right to write, a read-only or full
    // file system): every further file there fails the same way.
    bool folderRefuses() const;

private:
    std::string m_path;
    std::string m_reason;
    int m_error = 0;
};

// Makes `path` hold exactly `bytes`, replacing an existing file of that name (a symbolic
// link of that name is replaced, not followed). An existing regular file keeps its
// permission bits; a new file gets the usual ones for the process's umask.
// Throws FileWriteError on any failure; the old file is then untouched and the temporary
// file is gone. Not safe against another process writing the same name at the same time.
//
// FileSync::Later leaves a new file's bytes to the system's write-back instead of waiting
// for the disk after every file; the caller then calls syncFileSystemOf() once when its
// batch of files is written. A file that replaces an existing one is always synced before
// the rename, so the old contents can never be lost.
enum class FileSync { Now, Later };
void writeFileReplacing(const std::string& path, std::span<const uint8_t> bytes,
                        FileSync sync = FileSync::Now);

// Waits until everything written to the file system that holds `folder` is on the disk.
// Returns the system's text of a failure, empty on success.
std::string syncFileSystemOf(const std::string& folder);

} // namespace kv
