// Temporary file + rename: see safe_file.h for why.
#include "output/formats/safe_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kv {
namespace {

std::string systemText(int error) {
    return std::strerror(error);
}

// Owns the temporary file: closes it and removes it unless it was renamed into place.
class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (m_fd >= 0) ::close(m_fd);
        if (!m_path.empty()) ::unlink(m_path.c_str());
    }

    // Creates a new file with a name no one else has, beside `target`. Returns errno or 0.
    int create(const std::string& target) {
        const size_t slash = target.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
        std::random_device seed;
        std::mt19937_64 random((static_cast<uint64_t>(seed()) << 32) ^ seed() ^
                               static_cast<uint64_t>(::getpid()));
        int error = EEXIST;
        for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
            char suffix[24];
            std::snprintf(suffix, sizeof suffix, ".%016llx.tmp",
                          static_cast<unsigned long long>(random()));
            // Hidden, and short enough even when the target's own name is at the limit.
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

    int fd() const { return m_fd; }
    const std::string& path() const { return m_path; }

    // Closes the descriptor; returns errno or 0 (a network file system reports late errors
    // here).
    int close() {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

    // The file now lives under another name: nothing to remove any more.
    void release() { m_path.clear(); }

private:
    int m_fd = -1;
    std::string m_path;
};

// Why a write stopped short without an error: the file-size limit or a full disk. Asked
// without writing again, because a write at the size limit would raise SIGXFSZ.
std::string shortWriteReason(int fd, uint64_t fileSizeBytes) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        fileSizeBytes >= limit.rlim_cur)
        return systemText(EFBIG);
    struct statvfs fs {};
    if (::fstatvfs(fd, &fs) == 0 && fs.f_bavail == 0) return systemText(ENOSPC);
    return "the data was only partly written";
}

// Writes every byte or returns the reason it could not.
std::string writeAll(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // A write that starts at or beyond the file-size limit raises SIGXFSZ, which ends
        // the process; a limit of 0 does that at the very first write.
        if (rlimit limit{}; ::getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
                            limit.rlim_cur != RLIM_INFINITY && done >= limit.rlim_cur)
            return systemText(EFBIG);
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return systemText(errno);
        }
        done += static_cast<size_t>(n);
        if (done < bytes.size()) return shortWriteReason(fd, done);
    }
    return {};
}

} // namespace

FileWriteError::FileWriteError(std::string path, std::string reason, int error)
    : std::runtime_error("cannot write '" + path + "': " + reason), m_path(std::move(path)),
      m_reason(std::move(reason)), m_error(error) {}

bool FileWriteError::folderRefuses() const {
    return m_error == EACCES || m_error == EPERM || m_error == EROFS || m_error == ENOSPC ||
           m_error == EDQUOT;
}

void writeFileReplacing(const std::string& path, std::span<const uint8_t> bytes, FileSync sync) {
    if (path.empty()) throw FileWriteError(path, "no file name");
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))
        throw FileWriteError(path, systemText(EISDIR));

    TempFile temp;
    if (const int error = temp.create(path)) throw FileWriteError(path, systemText(error), error);
    if (std::string reason = writeAll(temp.fd(), bytes); !reason.empty())
        throw FileWriteError(path, reason);
    const bool replacing = ::lstat(path.c_str(), &existing) == 0;
    if (replacing && S_ISREG(existing.st_mode)) ::fchmod(temp.fd(), existing.st_mode & 07777);
    if ((sync == FileSync::Now || replacing) && ::fsync(temp.fd()) != 0)
        throw FileWriteError(path, systemText(errno), errno);
    if (const int error = temp.close()) throw FileWriteError(path, systemText(error), error);
    if (::rename(temp.path().c_str(), path.c_str()) != 0)
        throw FileWriteError(path, systemText(errno), errno);
    temp.release();
}

std::string syncFileSystemOf(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return systemText(errno);
    const int status = ::syncfs(fd);
    const int error = errno;
    ::close(fd);
    return status == 0 ? std::string() : systemText(error);
}

} // namespace kv
