/*
 * Makes a uniquely named file beside a target and tracks descriptor and path apart, so closing
 * early leaves the file in place for a rename.
 */
#include "base/temp_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace kv {

TempFile::~TempFile() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_path.empty()) ::unlink(m_path.c_str());
}

int TempFile::create(const std::string& target) {
    const size_t slash = target.find_last_of('/');
    // "out/a.png" splits into "out/" and "a.png"; a bare name leaves the folder empty, meaning the
    // current directory.
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::random_device seed;
    std::mt19937_64 random((static_cast<uint64_t>(seed()) << 32) ^ seed() ^
                           static_cast<uint64_t>(::getpid()));
    int error = EEXIST;
    // Only a name already taken earns another try; other errors end the loop at once.
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%016llx.tmp",
                      static_cast<unsigned long long>(random()));
        const std::string candidate = folder + "." + name.substr(0, 200) + suffix;
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_fd = fd;
            m_path = candidate;
            return 0;
        }
        error = errno;
    }
    return error;
}

int TempFile::close() {
    const int fd = m_fd;
    // Cleared before closing, so neither a second call nor the destructor closes a number that may
    // already be reused.
    m_fd = -1;
    if (fd < 0) return 0;
    return ::close(fd) == 0 ? 0 : errno;
}

} // namespace kv
