#include "rescue/SalvagedFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "intake/DiskCalls.h"

std::optional<SalvagedFile> SalvagedFile::read(int fd, const std::filesystem::path& path,
                                               DiskCalls& calls, std::string& error) {
    struct stat seen {};
    if (::fstat(fd, &seen) != 0) {
        error = std::string("cannot be read: ") + std::strerror(errno);
        return std::nullopt;
    }
    SalvagedFile file;
    file.bytes_.assign(static_cast<std::size_t>(seen.st_size), '\0');
    // Where the file ends: sooner only where a read says so (it was cut
    // meanwhile).
    std::uint64_t end = file.bytes_.size();
    // The bytes from..to; false when a read failed.
    const auto readRange = [&](std::uint64_t at, std::uint64_t to) {
        while (at < to) {
            const ssize_t got =
                calls.read(fd, path, file.bytes_.data() + at, static_cast<std::size_t>(to - at),
                           static_cast<off_t>(at));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                file.error_ = errno;
                return false;
            }
            if (got == 0) {
                end = std::min(end, at);
                return true;
            }
            at += static_cast<std::uint64_t>(got);
        }
        return true;
    };
    for (std::uint64_t piece = 0; piece < end; piece += kPiece) {
        if (readRange(piece, std::min(end, piece + kPiece))) {
            continue;
        }
        for (std::uint64_t sector = piece; sector < std::min(end, piece + kPiece);
             sector += kSector) {
            const std::uint64_t sectorEnd = std::min(end, sector + kSector);
            bool read = readRange(sector, sectorEnd);
            for (int tried = 1; !read && tried < kTries; ++tried) {
                calls.waitToReadAgain();
                read = readRange(sector, sectorEnd);
            }
            if (!read) {
                std::fill(file.bytes_.begin() + static_cast<std::ptrdiff_t>(sector),
                          file.bytes_.begin() + static_cast<std::ptrdiff_t>(sectorEnd), '\0');
                file.unread_.add(sector, sectorEnd);
                file.unreadSize_ += sectorEnd - sector;
            }
        }
    }
    file.bytes_.resize(static_cast<std::size_t>(end));
    return file;
}
