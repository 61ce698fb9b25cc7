// Replacing a file without ever losing the old one. Every picture file the program writes
// goes through here: the bytes are written to a temporary file beside the target, each
// write checked for its full length, synced, and only then renamed over the target. A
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
    FileWriteError(std::string path, std::string reason);
    const std::string& path() const { return m_path; }
    const std::string& reason() const { return m_reason; }

private:
    std::string m_path;
    std::string m_reason;
};

// Makes `path` hold exactly `bytes`, replacing an existing file of that name (a symbolic
// link of that name is replaced, not followed). An existing regular file keeps its
// permission bits; a new file gets the usual ones for the process's umask.
// Throws FileWriteError on any failure; the old file is then untouched and the temporary
// file is gone. Not safe against another process writing the same name at the same time.
void writeFileReplacing(const std::string& path, std::span<const uint8_t> bytes);

} // namespace kv
