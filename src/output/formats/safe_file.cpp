// Temporary file + rename: see safe_file.h for why.
#include "output/formats/safe_file.h"

#include "base/temp_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kv {
namespace {

std::string systemText(int error) {
    return std::strerror(error);
}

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
