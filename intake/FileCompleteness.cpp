#include "intake/FileCompleteness.h"

#include <sys/stat.h>

#include <ctime>
#include <utility>

#include "intake/OpenForWritingCheck.h"

namespace {

std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000LL +
           static_cast<std::int64_t>(time.tv_nsec);
}

}  // namespace

FileCompleteness::System FileCompleteness::realSystem() {
    return {[] { return std::chrono::steady_clock::now(); },
            [] {
                timespec now{};
                ::clock_gettime(CLOCK_REALTIME, &now);
                return nanoseconds(now);
            },
            &OpenForWritingCheck::isOpenForWriting};
}

FileCompleteness::FileCompleteness(std::chrono::milliseconds settleTime, System system)
    : settleTime_(settleTime), system_(std::move(system)) {}

FileCompleteness::Readiness FileCompleteness::check(const std::filesystem::path& path,
                                                    Seen& seen) const {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return Readiness::Gone;
    }
    const SteadyTime now = system_.steadyNow();
    const std::int64_t modified = nanoseconds(st.st_mtim);
    const std::int64_t changed = nanoseconds(st.st_ctim);
    if (!seen.observed || st.st_size != seen.size || modified != seen.modifiedNs ||
        changed != seen.changedNs) {
        // A file that changes after it was moved in is still being written.
        if (seen.observed) {
            seen.movedIn = false;
        }
        seen.observed = true;
        seen.size = st.st_size;
        seen.modifiedNs = modified;
        seen.changedNs = changed;
        seen.stableSince = now;
    }
    using Events = FolderWriteActivity::State;
    // Written, or opened again by what may be its writer: once closed, the
    // file settles anew, moved in or not.
    if (seen.events == Events::Writing || seen.events == Events::Opened) {
        seen.movedIn = false;
        seen.stableSince = now;
        return Readiness::Wait;
    }
    if (seen.events == Events::MovedIn) {
        return Readiness::Ready;
    }
    // A receipt read while its writer still writes prints half a sale; the
    // settling starts once the writer closed it. A file the events saw
    // closed needs no look: a writer that writes to it again is heard at once.
    if (seen.events != Events::Closed &&
        system_.openForWriting(static_cast<std::uint64_t>(st.st_dev),
                               static_cast<std::uint64_t>(st.st_ino))) {
        seen.stableSince = now;
        return Readiness::Wait;
    }
    // A writer that closes and reopens to append a line at a time leaves no
    // open descriptor between lines: only a quiet time tells it is done.
    if (settleTime_.count() <= 0 || seen.movedIn || now - seen.stableSince >= settleTime_) {
        return Readiness::Ready;
    }
    // The file's own time stamps tell only of what came before the events
    // were heard. A file the events saw written here settles by our clock
    // alone: a look can fall between the two stamps of a write (the change
    // time is stamped first, so the file reads as renamed after its last
    // write), and the wall clock may be set forward after a write.
    if (seen.events == Events::Unknown) {
        const auto settleNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(settleTime_).count();
        if (changed > modified || system_.wallNowNs() - modified >= settleNs) {
            return Readiness::Ready;
        }
    }
    return Readiness::Wait;
}
