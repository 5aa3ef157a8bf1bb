#include "intake/PrintedFileJournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "intake/DiskCalls.h"
#include "intake/FileDescriptor.h"
#include "intake/NamedFileRemoval.h"
#include "intake/ReceiptFile.h"
#include "intake/WholeFileWriter.h"

namespace {

namespace fs = std::filesystem;

// Version 1 named no printer and knew no unknown numbers; it is still read.
constexpr const char* kHeaderV1 = "kastra-printed-files 1";
constexpr const char* kHeader = "kastra-printed-files 2";
constexpr std::size_t kMaxNote = 200;
constexpr std::size_t kMaxPath = 4096;
constexpr std::size_t kMaxPrinter = 64;
constexpr const char* kTitle = "Registrul bonurilor tiparite";

std::string systemText(int error) {
    return std::strerror(error);
}

std::string hex(const std::string& bytes) {
    if (bytes.empty()) {
        return "-";
    }
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0x0F];
    }
    return out;
}

std::optional<std::string> unhex(const std::string& text) {
    if (text == "-") {
        return std::string();
    }
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const auto value = [](char c) -> int {
            if (c >= '0' && c <= '9') {
                return c - '0';
            }
            if (c >= 'a' && c <= 'f') {
                return c - 'a' + 10;
            }
            return -1;
        };
        const int high = value(text[i]);
        const int low = value(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out += static_cast<char>(high * 16 + low);
    }
    return out;
}

void writeIdentity(std::ostream& out, const PrintedFileJournal::FileIdentity& file) {
    out << file.device << ' ' << file.inode << ' ' << file.size << ' ' << file.modifiedNs << ' '
        << hex(std::string(file.digest.begin(), file.digest.end()));
}

void writeCounters(std::ostream& out, const PrintedFileJournal::ReceiptCounters& counters) {
    out << ' ' << counters.lastReceipt << ' ' << counters.totalReceipts << ' ' << counters.lastZ;
}

bool readIdentity(std::istream& in, PrintedFileJournal::FileIdentity& file) {
    std::string digest;
    if (!(in >> file.device >> file.inode >> file.size >> file.modifiedNs >> digest)) {
        return false;
    }
    const auto bytes = unhex(digest);
    if (!bytes || bytes->size() != file.digest.size()) {
        return false;
    }
    std::memcpy(file.digest.data(), bytes->data(), file.digest.size());
    return true;
}

bool readCounters(std::istream& in, PrintedFileJournal::ReceiptCounters& counters) {
    return static_cast<bool>(in >> counters.lastReceipt >> counters.totalReceipts >>
                             counters.lastZ);
}

bool readText(std::istream& in, std::string& text, std::size_t limit) {
    std::string field;
    if (!(in >> field)) {
        return false;
    }
    const auto bytes = unhex(field);
    if (!bytes || bytes->size() > limit) {
        return false;
    }
    text = *bytes;
    return true;
}

fs::path folderOf(const std::string& path) {
    const fs::path folder = fs::path(path).parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// What one write learns of a folder that entries name, looked at once.
struct FolderLook {
    std::optional<struct stat> seen;  // nothing: not there, or not to be looked at
    // The files held under the private names of removals under way, listed
    // only when a name is found absent.
    std::optional<std::set<std::pair<std::uint64_t, std::uint64_t>>> aside;
};

bool heldAside(FolderLook& look, const fs::path& folder,
               const PrintedFileJournal::FileIdentity& file) {
    if (!look.aside) {
        look.aside.emplace();
        std::error_code error;
        for (fs::directory_iterator listing(folder, error);
             !error && listing != fs::directory_iterator(); listing.increment(error)) {
            if (!NamedFileRemoval::isPrivateName(listing->path().filename().string())) {
                continue;
            }
            // A removal under way holds its file in a private folder.
            std::error_code inside;
            for (fs::directory_iterator held(listing->path(), inside);
                 !inside && held != fs::directory_iterator(); held.increment(inside)) {
                struct stat st {};
                if (::lstat(held->path().c_str(), &st) == 0) {
                    look.aside->emplace(static_cast<std::uint64_t>(st.st_dev),
                                        static_cast<std::uint64_t>(st.st_ino));
                }
            }
        }
        if (error) {
            // A folder that cannot be listed tells nothing for certain.
            look.seen.reset();
        }
    }
    return !look.seen || look.aside->count({file.device, file.inode}) != 0;
}

// A printed file is verifiably gone when the folder it was seen in is there,
// on the file system the file was on (a share or a stick taken away leaves at
// most its empty mount point, on another one), and its name is absent or
// holds another file, the file itself not held under a private name of a
// removal under way. A folder away, unreadable or replaced by a mount point
// proves nothing: the file may come back with it.
bool verifiablyGone(const PrintedFileJournal::FileIdentity& file,
                    std::map<fs::path, FolderLook>& folders) {
    if (file.path.empty()) {
        return false;
    }
    const fs::path folder = folderOf(file.path);
    auto known = folders.find(folder);
    if (known == folders.end()) {
        struct stat st {};
        FolderLook look;
        if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            look.seen = st;
        }
        known = folders.emplace(folder, std::move(look)).first;
    }
    FolderLook& look = known->second;
    if (!look.seen || static_cast<std::uint64_t>(look.seen->st_dev) != file.device) {
        return false;
    }
    struct stat st {};
    if (::lstat(file.path.c_str(), &st) == 0) {
        if (file.sameNode(st)) {
            return false;
        }
    } else if (errno != ENOENT) {
        return false;
    }
    return !heldAside(look, folder, file);
}

// Drops the entries of files verifiably gone, once their folders are synced:
// the record forgets a removal only when a power cut can no longer undo it.
void dropGone(std::vector<PrintedFileJournal::PrintedFile>& printed) {
    std::map<fs::path, FolderLook> folders;
    std::vector<bool> gone(printed.size(), false);
    std::map<fs::path, bool> synced;
    for (std::size_t i = 0; i < printed.size(); ++i) {
        if (verifiablyGone(printed[i].file, folders)) {
            const fs::path folder = folderOf(printed[i].file.path);
            auto sync = synced.find(folder);
            if (sync == synced.end()) {
                sync = synced.emplace(folder, DiskCalls::real().syncFolder(folder)).first;
            }
            gone[i] = sync->second;
        }
    }
    std::vector<PrintedFileJournal::PrintedFile> kept;
    kept.reserve(printed.size());
    for (std::size_t i = 0; i < printed.size(); ++i) {
        if (!gone[i]) {
            kept.push_back(std::move(printed[i]));
        }
    }
    printed = std::move(kept);
}

}  // namespace

bool PrintedFileJournal::FileIdentity::sameFile(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modifiedNs == other.modifiedNs && digest == other.digest;
}

bool PrintedFileJournal::FileIdentity::sameNode(const struct stat& seen) const {
    return static_cast<std::uint64_t>(seen.st_dev) == device &&
           static_cast<std::uint64_t>(seen.st_ino) == inode;
}

bool PrintedFileJournal::FileIdentity::unchangedAs(const struct stat& seen) const {
    return sameNode(seen) && static_cast<std::int64_t>(seen.st_size) == size &&
           static_cast<std::int64_t>(seen.st_mtim.tv_sec) * 1000000000LL +
                   static_cast<std::int64_t>(seen.st_mtim.tv_nsec) ==
               modifiedNs;
}

PrintedFileJournal::PrintedFileJournal(fs::path file) : file_(std::move(file)) {}

fs::path PrintedFileJournal::defaultFile(const std::string& name) {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        return fs::path(state) / "kastra" / name;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return fs::path(home) / ".local" / "state" / "kastra" / name;
    }
    return {};
}

std::optional<PrintedFileJournal::FileIdentity> PrintedFileJournal::fingerprint(
    const fs::path& path, std::string& error) {
    int number = 0;
    const auto file = ReceiptFile::read(path, number);
    if (!file) {
        error = number == EINVAL ? "not a regular file" : systemText(number);
        return std::nullopt;
    }
    return file->identity();
}

std::string PrintedFileJournal::serialize(const Contents& contents) {
    std::ostringstream out;
    out << kHeader << '\n';
    for (const PrintedFile& printed : contents.printed) {
        out << "P ";
        writeIdentity(out, printed.file);
        writeCounters(out, printed.after);
        out << ' ' << (printed.countersKnown ? 1 : 0) << ' '
            << hex(printed.printer.substr(0, kMaxPrinter)) << ' '
            << hex(printed.file.path.substr(0, kMaxPath)) << ' '
            << hex(printed.note.substr(0, kMaxNote)) << '\n';
    }
    for (const Flight& flight : contents.flights) {
        out << "F ";
        writeIdentity(out, flight.file);
        writeCounters(out, flight.before);
        out << ' ' << hex(flight.printer.substr(0, kMaxPrinter)) << ' '
            << hex(flight.file.path.substr(0, kMaxPath)) << '\n';
    }
    out << "end " << contents.printed.size() + contents.flights.size() << '\n';
    return out.str();
}

std::optional<PrintedFileJournal::Contents> PrintedFileJournal::parse(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || (line != kHeader && line != kHeaderV1)) {
        return std::nullopt;
    }
    const bool v1 = line == kHeaderV1;
    Contents contents;
    std::size_t entries = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "end") {
            std::size_t count = 0;
            std::string rest;
            if (!(fields >> count) || fields >> rest || count != entries ||
                std::getline(in, line)) {
                return std::nullopt;
            }
            return contents;
        }
        if (kind == "P") {
            PrintedFile printed;
            int known = 1;
            if (!readIdentity(fields, printed.file) || !readCounters(fields, printed.after) ||
                (!v1 && (!(fields >> known) || (known != 0 && known != 1) ||
                         !readText(fields, printed.printer, kMaxPrinter))) ||
                !readText(fields, printed.file.path, kMaxPath) ||
                !readText(fields, printed.note, kMaxNote)) {
                return std::nullopt;
            }
            printed.countersKnown = known == 1;
            contents.printed.push_back(std::move(printed));
        } else if (kind == "F") {
            Flight flight;
            if (!readIdentity(fields, flight.file) || !readCounters(fields, flight.before) ||
                (!v1 && !readText(fields, flight.printer, kMaxPrinter)) ||
                !readText(fields, flight.file.path, kMaxPath)) {
                return std::nullopt;
            }
            for (const Flight& other : contents.flights) {
                if (other.printer == flight.printer) {
                    return std::nullopt;
                }
            }
            contents.flights.push_back(std::move(flight));
        } else {
            return std::nullopt;
        }
        std::string rest;
        if (fields >> rest) {
            return std::nullopt;
        }
        ++entries;
    }
    // No end line: the record was cut short.
    return std::nullopt;
}

namespace {

enum class ReadResult { Read, Missing, Failed, TooLarge };

// The whole of a file, never through a link. error: the system's error.
ReadResult readWhole(const fs::path& path, std::string& text, int& error) {
    text.clear();
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        error = errno;
        return error == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 &&
        static_cast<std::uint64_t>(st.st_size) > PrintedFileJournal::kMaxRecordBytes) {
        return ReadResult::TooLarge;
    }
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = errno;
            return ReadResult::Failed;
        }
        if (got == 0) {
            return ReadResult::Read;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > PrintedFileJournal::kMaxRecordBytes) {
            return ReadResult::TooLarge;
        }
    }
}

fs::path withSuffix(const fs::path& path, const char* suffix) {
    fs::path result = path;
    result += suffix;
    return result;
}

std::string failure(const char* what, const fs::path& path, int error) {
    return std::string(kTitle) + " nu poate fi " + what + ": " + path.string() + ": " +
           systemText(error);
}

// A record that cannot be read, or one too large to read, is not used.
bool refuses(ReadResult read) {
    return read == ReadResult::Failed || read == ReadResult::TooLarge;
}

// Too large: no damage, so it is refused rather than cut, which would forget
// every file beyond the cut.
std::string unreadable(ReadResult read, const fs::path& path, int error) {
    if (read != ReadResult::TooLarge) {
        return failure("citit", path, error);
    }
    return std::string(kTitle) + " " + path.string() + " are peste " +
           std::to_string(PrintedFileJournal::kMaxRecordBytes / (1024 * 1024)) +
           " MiB si nu este citit; nu a fost modificat. Nu se tipareste nimic pana cand nu este "
           "verificat.";
}

// A damaged copy is kept, for whoever looks into it, as "<record>.corrupt"
// (a second name of the same file; its bytes when the file system has no
// such names). The damaged file itself is left where it is.
fs::path setAside(const fs::path& record, const fs::path& damaged, const std::string& text) {
    const fs::path aside = withSuffix(record, ".corrupt");
    ::unlink(aside.c_str());
    if (::link(damaged.c_str(), aside.c_str()) != 0) {
        WholeFileWriter::write(aside, std::vector<unsigned char>(text.begin(), text.end()));
    }
    return aside;
}

}  // namespace

bool PrintedFileJournal::makeFolder(const fs::path& folder) {
    // The folder and whichever of its parents are missing, top down.
    std::vector<fs::path> missing;
    for (fs::path step = folder; !step.empty() && step != step.parent_path();
         step = step.parent_path()) {
        struct stat st {};
        if (::lstat(step.c_str(), &st) == 0) {
            break;
        }
        missing.push_back(step);
    }
    for (auto made = missing.rbegin(); made != missing.rend(); ++made) {
        // The record's own folder for this user alone: nobody else can plant
        // a record in it.
        if (::mkdir(made->c_str(), *made == folder ? 0700 : 0777) != 0 && errno != EEXIST) {
            lastError_ = failure("tinut in directorul", *made, errno);
            return false;
        }
    }
    // A file system may lose a fresh folder, and the record written in it
    // with it, until the folder and each parent that took a new name are on
    // the disk.
    std::vector<fs::path> toSync = {folder};
    for (const fs::path& made : missing) {
        toSync.push_back(made.parent_path());
    }
    for (const fs::path& synced : toSync) {
        if (!DiskCalls::real().syncFolder(synced)) {
            lastError_ = failure("tinut in directorul", synced, errno);
            return false;
        }
    }
    return true;
}

bool PrintedFileJournal::prepareFolder() {
    if (file_.empty()) {
        lastError_ = std::string(kTitle) +
                     " nu are unde fi tinut: nici XDG_STATE_HOME, nici HOME nu numesc directorul "
                     "utilizatorului.";
        return false;
    }
    const fs::path folder = file_.parent_path().empty() ? fs::path(".") : file_.parent_path();
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            lastError_ = failure("tinut in directorul", folder, errno);
            return false;
        }
        if (!makeFolder(folder)) {
            return false;
        }
        if (::lstat(folder.c_str(), &st) != 0) {
            lastError_ = failure("tinut in directorul", folder, errno);
            return false;
        }
    }
    // Another user who may write into the folder could swap the record for
    // one that forgets, or make it a link.
    const bool ours = st.st_uid == ::geteuid() || st.st_uid == 0;
    const bool othersWrite =
        (st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != ::getegid());
    if (!S_ISDIR(st.st_mode) || !ours || othersWrite) {
        lastError_ = std::string(kTitle) + " nu poate fi tinut in directorul " + folder.string() +
                     ": nu este un director al utilizatorului sau il pot scrie si altii.";
        return false;
    }
    return true;
}

PrintedFileJournal::Loaded PrintedFileJournal::load(Contents& contents) {
    contents = Contents{};
    const fs::path previous = withSuffix(file_, ".prev");
    std::string text;
    int error = 0;
    const ReadResult read = readWhole(file_, text, error);
    if (refuses(read)) {
        lastError_ = unreadable(read, file_, error);
        return Loaded::Refused;
    }
    if (read == ReadResult::Read) {
        if (auto parsed = parse(text)) {
            contents = std::move(*parsed);
            return Loaded::Sound;
        }
    }
    // Damaged or missing: the previous good record, which still holds the
    // flight of a receipt printed since, takes its place. Nothing is changed
    // on the disk until the record put right is written.
    const bool damaged = read == ReadResult::Read;
    std::string what = std::string(kTitle) + " lipsea";
    if (damaged) {
        what = std::string(kTitle) +
               " era deteriorat si a fost pus deoparte: " + setAside(file_, file_, text).string();
    }
    std::string previousText;
    const ReadResult previousRead = readWhole(previous, previousText, error);
    if (refuses(previousRead)) {
        lastError_ = unreadable(previousRead, previous, error);
        return Loaded::Refused;
    }
    if (previousRead == ReadResult::Missing) {
        // A record never written: a fresh start, nothing to tell.
        lastError_ = damaged ? what : std::string();
        return damaged ? Loaded::Restored : Loaded::Missing;
    }
    if (auto parsed = parse(previousText)) {
        contents = std::move(*parsed);
        lastError_ = what + "; s-a folosit copia anterioara: " + previous.string();
    } else if (damaged) {
        lastError_ = what;
    } else {
        lastError_ = what + "; copia anterioara era deteriorata si a fost pusa deoparte: " +
                     setAside(file_, previous, previousText).string();
    }
    return Loaded::Restored;
}

bool PrintedFileJournal::store(Contents& contents, Durability durability, Loaded loaded) {
    dropGone(contents.printed);
    const std::string text = serialize(contents);
    if (text.size() > kMaxRecordBytes) {
        lastError_ = std::string(kTitle) + " ar depasi " +
                     std::to_string(kMaxRecordBytes / (1024 * 1024)) +
                     " MiB si nu a fost scris: " + file_.string();
        return false;
    }
    // The record on the disk was read whole and sound just now: it stays as
    // the previous good one, should the new one be damaged. A record put
    // right leaves the previous copy as it is until the new one is on the
    // disk: a failed or interrupted write keeps both.
    const fs::path previous = withSuffix(file_, ".prev");
    if (loaded == Loaded::Sound) {
        ::unlink(previous.c_str());
        ::link(file_.c_str(), previous.c_str());
    }
    int error = 0;
    if (WholeFileWriter::write(file_, std::vector<unsigned char>(text.begin(), text.end()), &error,
                               durability == Durability::Durable || loaded == Loaded::Restored
                                   ? WholeFileWriter::Sync::Durable
                                   : WholeFileWriter::Sync::No) !=
        WholeFileWriter::Result::Written) {
        lastError_ = failure("scris", file_, error);
        return false;
    }
    return true;
}

template <typename Change>
bool PrintedFileJournal::update(Change&& change, Durability durability) {
    lastError_.clear();
    if (!prepareFolder()) {
        return false;
    }
    const fs::path lockPath = withSuffix(file_, ".lock");
    const FileDescriptor lock(
        ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (lock.get() < 0) {
        lastError_ = failure("deschis", lockPath, errno);
        return false;
    }
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            lastError_ = failure("blocat", lockPath, errno);
            return false;
        }
    }
    Contents contents;
    const Loaded loaded = load(contents);
    if (loaded == Loaded::Refused) {
        return false;
    }
    const std::string warning = lastError_;
    // A record put right is written at once, so that the next reader finds
    // what this one found.
    if (!change(contents) && loaded != Loaded::Restored) {
        return true;
    }
    const bool stored = store(contents, durability, loaded);
    if (stored && !warning.empty()) {
        lastError_ = warning;
    }
    return stored;
}

bool PrintedFileJournal::check() {
    // Written back even when unchanged: only a write tells that the disk
    // takes it (a full or read-only file system). A damaged record put right
    // from its copy still passes; lastError() then tells of it.
    // The first check waits for the disk; a caller that checks before every
    // file then costs no second sync a receipt.
    const bool usable = update([](Contents&) { return true; },
                               checkedOnDisk_ ? Durability::Atomic : Durability::Durable);
    checkedOnDisk_ = checkedOnDisk_ || usable;
    return usable;
}

std::optional<PrintedFileJournal::PrintedFile> PrintedFileJournal::findPrinted(
    const FileIdentity& file) {
    std::optional<PrintedFile> found;
    update([&](Contents& contents) {
        for (const PrintedFile& printed : contents.printed) {
            if (printed.file.sameFile(file)) {
                found = printed;
            }
        }
        return false;
    });
    return found;
}

namespace {

// The flight of a printer; one recorded before flights named their printer
// belongs to whichever printer asks.
template <typename Flights>
auto flightOf(Flights& flights, const std::string& printer) {
    auto found = std::find_if(flights.begin(), flights.end(),
                              [&](const auto& flight) { return flight.printer == printer; });
    if (found == flights.end()) {
        found = std::find_if(flights.begin(), flights.end(),
                             [](const auto& flight) { return flight.printer.empty(); });
    }
    return found;
}

}  // namespace

bool PrintedFileJournal::markPrinted(const PrintedFile& printed, bool endsFlight) {
    return update([&](Contents& contents) {
        std::erase_if(contents.printed,
                      [&](const PrintedFile& old) { return old.file.sameFile(printed.file); });
        contents.printed.push_back(printed);
        const auto flight = flightOf(contents.flights, printed.printer);
        if (endsFlight && flight != contents.flights.end() && flight->file.sameFile(printed.file)) {
            contents.flights.erase(flight);
        }
        return true;
    });
}

bool PrintedFileJournal::forget(const FileIdentity& file) {
    return update([&](Contents& contents) {
        return std::erase_if(contents.printed,
                             [&](const PrintedFile& old) { return old.file.sameFile(file); }) > 0;
    });
}

bool PrintedFileJournal::setCounters(const FileIdentity& file, const ReceiptCounters& after) {
    return update([&](Contents& contents) {
        bool changed = false;
        for (PrintedFile& printed : contents.printed) {
            if (printed.file.sameFile(file)) {
                printed.after = after;
                printed.countersKnown = true;
                changed = true;
            }
        }
        return changed;
    });
}

std::vector<PrintedFileJournal::PrintedFile> PrintedFileJournal::countersUnknown(
    const std::string& printer) {
    std::vector<PrintedFile> found;
    update([&](Contents& contents) {
        for (const PrintedFile& printed : contents.printed) {
            if (!printed.countersKnown && printed.printer == printer) {
                found.push_back(printed);
            }
        }
        return false;
    });
    return found;
}

bool PrintedFileJournal::beginFlight(const Flight& started) {
    return update(
        [&](Contents& contents) {
            std::erase_if(contents.flights,
                          [&](const Flight& old) { return old.printer == started.printer; });
            contents.flights.push_back(started);
            return true;
        },
        Durability::Durable);
}

std::optional<PrintedFileJournal::Flight> PrintedFileJournal::flight(const std::string& printer) {
    std::optional<Flight> found;
    update([&](Contents& contents) {
        const auto flight = flightOf(contents.flights, printer);
        if (flight != contents.flights.end()) {
            found = *flight;
        }
        return false;
    });
    return found;
}

bool PrintedFileJournal::endFlight(const std::string& printer) {
    return update([&](Contents& contents) {
        const auto flight = flightOf(contents.flights, printer);
        if (flight == contents.flights.end()) {
            return false;
        }
        contents.flights.erase(flight);
        return true;
    });
}
