#include "rescue/SalvagedFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "intake/DiskCalls.h"

// The reads of one file, and what they tell as they go.
class SalvagedFile::Reader {
  public:
    Reader(SalvagedFile& file, int fd, const std::filesystem::path& path, DiskCalls& calls,
           const Progress& progress)
        : file_(file),
          fd_(fd),
          path_(path),
          calls_(calls),
          progress_(progress),
          end_(file.bytes_.size()),
          said_(calls.now()) {}

    void readAll() {
        for (std::uint64_t at = 0; at < end_;) {
            const std::uint64_t to = std::min(end_, at + kPiece);
            std::uint64_t failed = at;
            if (range(at, to, failed)) {
                at = to;
                continue;
            }
            // The bytes before the read that failed did read.
            std::uint64_t next = failed / kSector * kSector;
            while (next < std::min(end_, to) && sector(next, 0)) {
                next += kSector;
            }
            at = next < std::min(end_, to) ? skipFailing(next) : to;
        }
        file_.bytes_.resize(static_cast<std::size_t>(end_));
    }

  private:
    // The bytes at..to; false when a read failed (`failed` where).
    bool range(std::uint64_t at, std::uint64_t to, std::uint64_t& failed) {
        while (at < to) {
            const ssize_t got =
                calls_.read(fd_, path_, file_.bytes_.data() + at, static_cast<std::size_t>(to - at),
                            static_cast<off_t>(at));
            const int error = errno;
            reached_ = std::max(reached_, to);
            if (got < 0 && error == EINTR) {
                continue;
            }
            if (got < 0) {
                file_.error_ = error;
                failed = at;
                if (runFrom_) {
                    runTo_ = std::max(runTo_, std::min(end_, at + kSector));
                }
                tell();
                return false;
            }
            tell();
            if (got == 0) {
                // Cut meanwhile.
                end_ = std::min(end_, at);
                return true;
            }
            at += static_cast<std::uint64_t>(got);
        }
        return true;
    }
    bool range(std::uint64_t at, std::uint64_t to) {
        std::uint64_t failed = 0;
        return range(at, to, failed);
    }

    // The sector at `at`, tried until it reads or kTries tries are made,
    // `tried` of them already.
    bool sector(std::uint64_t at, int tried) {
        for (; tried < kTries; ++tried) {
            if (tried > 0) {
                calls_.waitToReadAgain();
                tell();
            }
            if (at >= end_ || range(at, std::min(end_, at + kSector))) {
                return true;
            }
        }
        return false;
    }

    // From the sector `first`, given up, on: the reads skip ahead until a
    // sector reads, then find the run's last sector from there backward.
    // The bytes of the run are given up; where the reads go on.
    std::uint64_t skipFailing(std::uint64_t first) {
        runFrom_ = first;
        runTo_ = std::min(end_, first + kSector);
        std::vector<std::uint64_t> failed;
        std::optional<std::uint64_t> reads;
        for (std::uint64_t probe = first + kSector, skip = kSector; probe < end_;
             probe += skip, skip *= 2) {
            if (range(probe, std::min(end_, probe + kSector))) {
                reads = probe;
                break;
            }
            failed.push_back(probe);
        }
        std::uint64_t high = reads ? *reads : end_;
        std::uint64_t last = first;
        for (std::size_t i = failed.size();; --i) {
            const std::uint64_t low = (i == 0 ? first : failed[i - 1]) + kSector;
            if (const std::optional<std::uint64_t> edge = lastFailing(low, high)) {
                last = *edge;
                break;
            }
            if (i == 0 || !sector(failed[i - 1], 1)) {
                last = i == 0 ? first : failed[i - 1];
                break;
            }
            high = failed[i - 1];
        }
        // A probe, or the reads back from the sector that read, may have
        // landed on another, unrelated failing area past readable sectors:
        // while the sector before the last one given up reads, the reads go
        // on backward to the next sector that fails, which ends the run
        // instead. A sector before it that fails (or a probe that failed)
        // ends the search, one read for a run failing whole.
        std::vector<std::uint64_t> areas;
        while (last > first + kSector &&
               std::find(failed.begin(), failed.end(), last - kSector) == failed.end() &&
               range(last - kSector, last)) {
            areas.push_back(last);
            const std::optional<std::uint64_t> edge = lastFailing(first + kSector, last - kSector);
            last = edge ? *edge : first;
        }
        runFrom_.reset();
        for (const std::uint64_t area : areas) {
            giveUp(area, std::min(end_, area + kSector));
        }
        giveUp(first, std::min(end_, last + kSector));
        return reads ? std::min(end_, *reads + kSector) : end_;
    }

    // Read backward from `high` down to `low`: the first sector given up
    // (the highest), or nothing when every byte between reads.
    std::optional<std::uint64_t> lastFailing(std::uint64_t low, std::uint64_t high) {
        // The sector next to `high` alone first: where the run ends right
        // there, as one failing whole does, no failing read of a piece is
        // spent before its tries.
        if (high > low && high <= end_ && (high - 1) / kSector * kSector >= low) {
            const std::uint64_t top = (high - 1) / kSector * kSector;
            if (!sector(top, 0)) {
                return top;
            }
            high = top;
        }
        while (high > low && high <= end_) {
            const std::uint64_t from = std::max(low, (high - 1) / kPiece * kPiece);
            if (range(from, high)) {
                high = from;
                continue;
            }
            for (std::uint64_t at = (high - 1) / kSector * kSector; at >= from && at < high;
                 at -= kSector) {
                if (!sector(at, 0)) {
                    return at;
                }
                high = at;
                if (at < kSector) {
                    break;
                }
            }
            high = std::min(high, from);
        }
        return std::nullopt;
    }

    void giveUp(std::uint64_t from, std::uint64_t to) {
        if (from >= to) {
            return;
        }
        std::fill(file_.bytes_.begin() + static_cast<std::ptrdiff_t>(from),
                  file_.bytes_.begin() + static_cast<std::ptrdiff_t>(to), '\0');
        file_.unread_.add(from, to);
        file_.unreadSize_ += to - from;
    }

    void tell() {
        if (!progress_) {
            return;
        }
        const auto now = calls_.now();
        if (now - said_ < kProgressEvery) {
            return;
        }
        said_ = now;
        progress_(reached_, end_,
                  file_.unreadSize_ + (runFrom_ ? runTo_ - std::min(runTo_, *runFrom_) : 0));
    }

    SalvagedFile& file_;
    int fd_;
    const std::filesystem::path& path_;
    DiskCalls& calls_;
    const Progress& progress_;
    // Where the file ends: sooner only where a read says so (it was cut
    // meanwhile).
    std::uint64_t end_;
    std::chrono::steady_clock::time_point said_;
    std::uint64_t reached_ = 0;
    // The run of failing reads being read, to the end of its last failure.
    std::optional<std::uint64_t> runFrom_;
    std::uint64_t runTo_ = 0;
};

std::optional<SalvagedFile> SalvagedFile::read(int fd, const std::filesystem::path& path,
                                               DiskCalls& calls, std::string& error,
                                               const Progress& progress) {
    struct stat seen {};
    if (::fstat(fd, &seen) != 0) {
        error = std::string("cannot be read: ") + std::strerror(errno);
        return std::nullopt;
    }
    SalvagedFile file;
    file.bytes_.assign(static_cast<std::size_t>(seen.st_size), '\0');
    Reader(file, fd, path, calls, progress).readAll();
    return file;
}
