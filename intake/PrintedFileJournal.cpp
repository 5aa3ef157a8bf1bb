#include "intake/PrintedFileJournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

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

// A printed entry whose file no longer stands at its path can never be met
// again: a new file there has another inode or another time.
bool gone(const PrintedFileJournal::FileIdentity& file) {
    struct stat st {};
    if (::lstat(file.path.c_str(), &st) != 0) {
        // A file taken aside on its way out, by a process that may have
        // been killed there, is still to be settled as printed.
        return (errno == ENOENT || errno == ENOTDIR) &&
               !NamedFileRemoval::heldAside(file.path, file.device, file.inode);
    }
    return !file.sameNode(st);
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

enum class ReadResult { Read, Missing, Failed };

// The whole of a file, never through a link. error: the system's error.
ReadResult readWhole(const fs::path& path, std::string& text, int& error) {
    text.clear();
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        error = errno;
        return error == ENOENT ? ReadResult::Missing : ReadResult::Failed;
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
        // Far beyond what kMaxPrinted entries take: no such record is ours.
        if (text.size() > 8u * 1024u * 1024u) {
            return ReadResult::Read;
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

}  // namespace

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
        std::error_code error;
        fs::create_directories(folder.parent_path(), error);
        // Made for this user alone: nobody else can plant a record in it.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            lastError_ = failure("tinut in directorul", folder, errno);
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

bool PrintedFileJournal::load(Contents& contents) {
    contents = Contents{};
    std::string text;
    int error = 0;
    switch (readWhole(file_, text, error)) {
        case ReadResult::Missing:
            return true;
        case ReadResult::Failed:
            lastError_ = failure("citit", file_, error);
            return false;
        case ReadResult::Read:
            break;
    }
    if (auto parsed = parse(text)) {
        contents = std::move(*parsed);
        return true;
    }
    // Kept aside for whoever looks into it; the previous good record, which
    // still holds the flight of a receipt printed since, takes its place.
    const fs::path aside = withSuffix(file_, ".corrupt");
    std::error_code ignored;
    fs::rename(file_, aside, ignored);
    const fs::path previous = withSuffix(file_, ".prev");
    std::string previousText;
    if (readWhole(previous, previousText, error) == ReadResult::Read) {
        if (auto parsed = parse(previousText)) {
            contents = std::move(*parsed);
            lastError_ = std::string(kTitle) +
                         " era deteriorat si a fost pus deoparte: " + aside.string() +
                         "; s-a folosit copia anterioara: " + previous.string();
            return true;
        }
    }
    lastError_ = std::string(kTitle) + " era deteriorat si a fost pus deoparte: " + aside.string();
    return true;
}

bool PrintedFileJournal::store(Contents& contents, Durability durability) {
    std::erase_if(contents.printed, [](const PrintedFile& printed) { return gone(printed.file); });
    while (contents.printed.size() > kMaxPrinted) {
        contents.printed.erase(contents.printed.begin());
    }
    // The record on the disk was read whole just now: it stays as the
    // previous good one, should the new one be damaged.
    const fs::path previous = withSuffix(file_, ".prev");
    ::unlink(previous.c_str());
    ::link(file_.c_str(), previous.c_str());
    const std::string text = serialize(contents);
    int error = 0;
    if (WholeFileWriter::write(file_, std::vector<unsigned char>(text.begin(), text.end()), &error,
                               durability == Durability::Durable ? WholeFileWriter::Sync::Durable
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
    if (!load(contents)) {
        return false;
    }
    const std::string damaged = lastError_;
    // A damaged record set aside is replaced at once, by its previous copy
    // or afresh, so that the next reader finds what this one found.
    if (!change(contents) && damaged.empty()) {
        return true;
    }
    const bool stored = store(contents, durability);
    if (stored && !damaged.empty()) {
        lastError_ = damaged;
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
