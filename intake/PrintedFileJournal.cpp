#include "intake/PrintedFileJournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "intake/DiskCalls.h"
#include "intake/FileDescriptor.h"
#include "intake/NamedFileRemoval.h"
#include "intake/ReceiptFile.h"
#include "intake/RecordLock.h"
#include "intake/RefusedReads.h"
#include "intake/SqliteConnection.h"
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
// How long a call waits, unless told otherwise, for the record another holds:
// a write of another process (SQLite's busy timeout) or a rescue of the
// record.
constexpr std::chrono::milliseconds kBusyTimeout{10000};
// Opens of a record put under the name by another while this one waited.
constexpr int kMovedTries = 3;
constexpr const char* kDamageMark = ".needs-rescue";
// Beside the database: when each of its reads began to be refused, and the
// prints whose entries could not be written.
constexpr const char* kReadsNote = ".reads-refused";
constexpr const char* kUnrecordedNote = ".printed-unrecorded";
// What a mark holds: one line, the damage as SQLite told it.
constexpr std::size_t kMaxMarkReason = 200;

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

std::string failure(const char* what, const fs::path& path, const std::string& why) {
    return std::string(kTitle) + " nu poate fi " + what + ": " + path.string() + ": " + why;
}

std::string failure(const char* what, const fs::path& path, int error) {
    return failure(what, path, systemText(error));
}

// The text of a call that changed nothing ends so, once.
void endUnchanged(std::string& text) {
    if (!text.ends_with(PrintedFileJournal::kUnchanged)) {
        text += PrintedFileJournal::kUnchanged;
    }
}

fs::path withSuffix(const fs::path& path, const char* suffix) {
    fs::path result = path;
    result += suffix;
    return result;
}

// What a call reads, as the note of refused reads knows it: the call and
// what it is about. Calls that read alike share a name.
constexpr const char* kCheckRead = "check";

std::string readOf(const char* call, const PrintedFileJournal::FileIdentity& file) {
    std::ostringstream out;
    out << call << ' ';
    writeIdentity(out, file);
    return out.str();
}

std::string readOf(const char* call, const std::string& printer) {
    return std::string(call) + " " + hex(printer.substr(0, kMaxPrinter));
}

enum class ReadResult { Read, Missing, Failed };

// The whole of a file, never through a link. error: the system's error.
ReadResult readWhole(const fs::path& path, std::string& text, int& error) {
    text.clear();
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        error = errno;
        return error == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    }
    if (!fd.readAll(text)) {
        error = errno;
        return ReadResult::Failed;
    }
    return ReadResult::Read;
}

// A path as kept: absolute, against the working directory of the moment.
std::string absolute(const std::string& path) {
    if (path.empty() || path.front() == '/') {
        return path;
    }
    std::error_code error;
    const fs::path made = fs::absolute(path, error);
    return error ? path : made.string();
}

std::string folderOf(const std::string& path) {
    const std::string folder = fs::path(path).parent_path().string();
    return folder.empty() ? std::string("/") : folder;
}

std::string nameOf(const std::string& path) {
    return fs::path(path).filename().string();
}

std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty()) {
        return name;  // its folder unknown: as the earlier record kept it
    }
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The folder and name an entry is kept under. A relative path carried over
// from the earlier record tells no folder: the working directory it was
// given in is not known, and a guessed one would take another folder's
// absence of the file for its removal. It is kept under the empty folder,
// whole, and found by its identity alone until it is seen again.
std::pair<std::string, std::string> placeOf(const std::string& path) {
    if (path.empty() || path.front() != '/') {
        return {std::string(), path};
    }
    return {folderOf(path), nameOf(path)};
}

std::string_view digestBytes(const PrintedFileJournal::Digest& digest) {
    return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

void readDigest(const std::string& bytes, PrintedFileJournal::Digest& digest) {
    digest.fill(0);
    std::memcpy(digest.data(), bytes.data(), std::min(bytes.size(), digest.size()));
}

// Inodes are unsigned; SQLite keeps signed 64-bit integers: the same bits.
std::int64_t asInteger(std::uint64_t value) {
    return static_cast<std::int64_t>(value);
}

std::uint64_t asUnsigned(std::int64_t value) {
    return static_cast<std::uint64_t>(value);
}

constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS folders(
    id INTEGER PRIMARY KEY,
    path BLOB NOT NULL UNIQUE,
    away_since INTEGER);
CREATE TABLE IF NOT EXISTS printed(
    id INTEGER PRIMARY KEY,
    device INTEGER NOT NULL, inode INTEGER NOT NULL, size INTEGER NOT NULL,
    modified INTEGER NOT NULL, digest BLOB NOT NULL,
    folder INTEGER NOT NULL, name BLOB NOT NULL,
    last_receipt INTEGER NOT NULL, total_receipts INTEGER NOT NULL, last_z INTEGER NOT NULL,
    counters_known INTEGER NOT NULL, printer BLOB NOT NULL, note BLOB NOT NULL,
    recorded INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS printed_by_identity ON printed(device, inode);
CREATE INDEX IF NOT EXISTS printed_by_folder ON printed(folder);
CREATE INDEX IF NOT EXISTS printed_counters_unknown ON printed(printer) WHERE counters_known = 0;
CREATE TABLE IF NOT EXISTS flights(
    printer BLOB PRIMARY KEY,
    device INTEGER NOT NULL, inode INTEGER NOT NULL, size INTEGER NOT NULL,
    modified INTEGER NOT NULL, digest BLOB NOT NULL, path BLOB NOT NULL,
    last_receipt INTEGER NOT NULL, total_receipts INTEGER NOT NULL, last_z INTEGER NOT NULL)
    WITHOUT ROWID;
)";

// The columns of an entry, in this order, in every query that reads one.
constexpr const char* kEntryColumns =
    "p.id, p.device, p.inode, p.size, p.modified, p.digest, f.path, p.name, p.last_receipt, "
    "p.total_receipts, p.last_z, p.counters_known, p.printer, p.note";

// The identity's columns device, inode, size, modified and digest, from
// column `first` on.
PrintedFileJournal::FileIdentity identityAt(const SqliteConnection::Statement& row, int first) {
    PrintedFileJournal::FileIdentity file;
    file.device = asUnsigned(row.integer(first));
    file.inode = asUnsigned(row.integer(first + 1));
    file.size = row.integer(first + 2);
    file.modifiedNs = row.integer(first + 3);
    readDigest(row.bytes(first + 4), file.digest);
    return file;
}

PrintedFileJournal::PrintedFile entryOf(const SqliteConnection::Statement& row) {
    PrintedFileJournal::PrintedFile printed;
    printed.file = identityAt(row, 1);
    printed.file.path = joined(row.bytes(6), row.bytes(7));
    printed.after = {row.integer(8), row.integer(9), row.integer(10)};
    printed.countersKnown = row.integer(11) != 0;
    printed.printer = row.bytes(12);
    printed.note = row.bytes(13);
    return printed;
}

PrintedFileJournal::Flight flightOf(const SqliteConnection::Statement& row) {
    PrintedFileJournal::Flight flight;
    flight.printer = row.bytes(0);
    flight.file = identityAt(row, 1);
    flight.file.path = row.bytes(6);
    flight.before = {row.integer(7), row.integer(8), row.integer(9)};
    return flight;
}

// What one look into a folder tells of the files in it: each inode under
// a name of its own, and those held aside by a removal under way.
struct FolderListing {
    std::map<std::uint64_t, std::string> names;
    std::set<std::uint64_t> aside;
};

std::optional<FolderListing> listFolder(const std::string& folder) {
    const auto list = [](const std::string& path, const auto& each) {
        DIR* dir = ::opendir(path.c_str());
        if (dir == nullptr) {
            return false;
        }
        errno = 0;
        // The 64-bit form: a 32-bit build reads inode numbers and offsets of
        // any size.
        while (const dirent64* entry = ::readdir64(dir)) {
            // A private folder's "." is a folder whose inode a removed file
            // may have had: never a file held aside.
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") {
                each(*entry);
            }
            errno = 0;
        }
        const bool complete = errno == 0;
        ::closedir(dir);
        return complete;
    };
    FolderListing listing;
    bool complete = list(folder, [&](const dirent64& entry) {
        const std::string name = entry.d_name;
        if (!NamedFileRemoval::isPrivateName(name)) {
            listing.names.emplace(static_cast<std::uint64_t>(entry.d_ino), name);
            return;
        }
        // A removal under way holds its file in a private folder.
        list(joined(folder, name), [&](const dirent64& held) {
            listing.aside.insert(static_cast<std::uint64_t>(held.d_ino));
        });
    });
    // A folder that cannot be listed whole tells nothing for certain.
    return complete ? std::optional(std::move(listing)) : std::nullopt;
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
        if (!calls_->syncFolder(synced)) {
            lastError_ = failure("tinut in directorul", synced, errno);
            // Taken back, deepest first: the next try makes them again and
            // syncs them then, rather than finding them there unsynced.
            for (const fs::path& made : missing) {
                ::rmdir(made.c_str());
            }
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

const char* PrintedFileJournal::schema() {
    return kSchema;
}

PrintedFileJournal::PrintedFileJournal(fs::path file, WallClock now, DiskCalls* calls)
    : file_(std::move(file)),
      now_(std::move(now)),
      calls_(calls != nullptr ? calls : &DiskCalls::real()),
      db_(std::make_unique<SqliteConnection>()),
      refusedReads_(std::make_unique<RefusedReads>(withSuffix(databaseFile(), kReadsNote), calls_)),
      busyWait_(kBusyTimeout) {}

PrintedFileJournal::~PrintedFileJournal() = default;
PrintedFileJournal::PrintedFileJournal(PrintedFileJournal&&) noexcept = default;
PrintedFileJournal& PrintedFileJournal::operator=(PrintedFileJournal&&) noexcept = default;

fs::path PrintedFileJournal::databaseFile() const {
    return file_.empty() ? fs::path() : withSuffix(file_, ".db");
}

fs::path PrintedFileJournal::damageMark(const fs::path& database) {
    return withSuffix(database, kDamageMark);
}

bool PrintedFileJournal::awaitsRescue() {
    markUnseen_ = 0;
    if (file_.empty()) {
        return false;
    }
    const fs::path database = databaseFile();
    const fs::path mark = damageMark(database);
    std::string reason;
    if (unmarkedDamage_) {
        reason = *unmarkedDamage_;
    } else {
        struct stat st {};
        if (::lstat(mark.c_str(), &st) != 0) {
            markUnseen_ = errno == ENOENT ? 0 : errno;
            return false;
        }
        int error = 0;
        if (readWhole(mark, reason, error) != ReadResult::Read) {
            reason.clear();
        }
    }
    reason = reason.substr(0, std::min(reason.find('\n'), kMaxMarkReason));
    // Read as unreadable, not as a record that cannot be kept: whether a
    // file printed cannot be told, so none is answered "not printed".
    lastError_ = failure("citit", database, reason.empty() ? "deteriorat" : reason) +
                 "; a fost gasit deteriorat: niciun bon nu se tipareste prin el si nimic nu se "
                 "scrie in el pana cand este salvat. Opriti aplicatia si orice program care "
                 "foloseste biblioteca, apoi rulati: scripts/rescue-record " +
                 database.string() + "; nu a fost modificat.";
    unreadable_ = true;
    damaged_ = true;
    // Held open, the record could not be rescued.
    db_->close();
    return true;
}

void PrintedFileJournal::markDamaged() {
    const fs::path mark = damageMark(databaseFile());
    // What was found, for whoever reads the mark; its being there is what
    // counts.
    const std::string reason = db_->error() + "\n";
    const FileDescriptor fd(
        ::open(mark.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    const bool made =
        fd.valid() &&
        ::write(fd.get(), reason.data(), reason.size()) == static_cast<ssize_t>(reason.size()) &&
        calls_->syncData(fd.get(), mark) && calls_->syncFolder(mark.parent_path());
    const int error = errno;
    if (!made) {
        unmarkedDamage_ = db_->error();
    }
    // Told as every later call tells it: with how to rescue it.
    awaitsRescue();
    if (!made) {
        lastError_ += " Semnul ca este deteriorat nu a putut fi pus pe disc (" + mark.string() +
                      ": " + systemText(error) + "): alte programe il pot folosi mai departe.";
    }
}

std::int64_t PrintedFileJournal::now() const {
    if (now_) {
        return now_();
    }
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void PrintedFileJournal::startCall() {
    lastError_.clear();
    unreadable_ = false;
    damaged_ = false;
    readFailsLong_ = false;
    db_->clearError();
}

bool PrintedFileJournal::fail(const char* what) {
    // A write that could not read what it changes is told as a read: the
    // record may hold what the caller must not pass over.
    lastError_ = failure(db_->readFailed() ? "citit" : what, databaseFile(), db_->error());
    unreadable_ = db_->readFailed();
    damaged_ = db_->damaged();
    // A read that failed changed nothing (a write that met it is undone
    // whole), wherever in the record it fell.
    if (unreadable_) {
        endUnchanged(lastError_);
    }
    return false;
}

template <typename Call>
auto PrintedFileJournal::seenAgain(const std::string& read, Call&& call) -> decltype(call()) {
    if (lookingAgain_) {
        return call();
    }
    lookingAgain_ = true;
    struct Looked {
        bool& looking;
        ~Looked() { looking = false; }
    } looked{lookingAgain_};
    auto result = call();
    // A record is called damaged only when a second look, on a connection
    // that keeps nothing of the first, finds the damage again: what a disk
    // gave wrong for a moment reads whole then, and the call goes on.
    if (db_->damaged()) {
        db_->close();
        result = call();
        // Damage stays: nothing may print through it, nor be written into
        // it, here or in the next process, until it is rescued.
        if (db_->damaged()) {
            markDamaged();
        }
    }
    noteReads(read);
    // A connection that failed is dropped: the next call reads the record
    // anew, and tells a failure of its own from this one.
    if (!db_->error().empty()) {
        db_->close();
    }
    return result;
}

bool PrintedFileJournal::open() {
    // Found damaged, by this object or any other: refused until rescued.
    if (awaitsRescue()) {
        return false;
    }
    if (!db_->isOpen() && !prepareFolder()) {
        return false;
    }
    // A mark that cannot be looked at, in a folder that is the record's, may
    // be there: whether the record may be used is unknown, as what it holds
    // is when a read fails.
    if (markUnseen_ != 0) {
        lastError_ =
            failure("citit", damageMark(databaseFile()), markUnseen_) + "; nu a fost modificat.";
        unreadable_ = true;
        return false;
    }
    if (db_->isOpen()) {
        return true;
    }
    const fs::path database = databaseFile();
    for (int tries = 1;; ++tries) {
        // Held for as long as the connection is open: no rescue of the record
        // puts a new one under its name meanwhile, and one under way is
        // waited for as a busy record is, else told as a read that may pass.
        RecordLock rescue;
        if (!rescue.take(database, RecordLock::Mode::Shared, busyWait_)) {
            return lockRefused(database, errno);
        }
        if (!db_->open(database, std::move(rescue))) {
            return openRefused(database);
        }
        // A record that is no database, or a damaged one, is refused as it
        // is: put aside or rewritten it would forget what it holds. So is
        // another program's database, looked at before anything (its
        // journal mode included) is changed.
        if (!db_->execute(("PRAGMA busy_timeout = " + std::to_string(busyWait_.count())).c_str()) ||
            !isRecordOrEmpty() || !db_->execute("PRAGMA journal_mode = WAL") ||
            !db_->execute("PRAGMA synchronous = FULL") || !makeTables()) {
            if (lastError_.empty()) {
                fail("deschis");
            }
            endUnchanged(lastError_);
            db_->close();
            return false;
        }
        // Nothing is written yet: a record another put under the name while
        // this one waited (a rescue that knows no lock file) is opened anew,
        // never written through the file it replaced.
        if (!db_->moved()) {
            break;
        }
        db_->close();
        if (tries == kMovedTries) {
            lastError_ = failure("citit", database, "a fost inlocuit cat timp era deschis") +
                         "; nu a fost modificat.";
            unreadable_ = true;
            return false;
        }
    }
    // The new names (the record, its log) reach the disk with their folder.
    if (!calls_->syncFolder(database.parent_path())) {
        lastError_ = failure("tinut in directorul", database.parent_path(), systemText(errno));
        db_->close();
        return false;
    }
    if (!importTextRecord()) {
        db_->close();
        return false;
    }
    return true;
}

bool PrintedFileJournal::lockRefused(const fs::path& database, int error) {
    // As a read the disk refused for a moment: whether a file printed cannot
    // be told without the record, so the file waits unanswered and is tried
    // again once the rescue is done, or the lock file mended (a folder or a
    // link put under its name, no permission, no descriptor left).
    if (error == EWOULDBLOCK) {
        lastError_ = failure("citit", database, "este salvat acum de kastra-rescue-record");
    } else {
        lastError_ =
            failure("citit", RecordLock::fileOf(database),
                    error == EINVAL ? std::string("nu este un fisier") : systemText(error));
    }
    lastError_ += "; nu a fost modificat.";
    unreadable_ = true;
    return false;
}

bool PrintedFileJournal::openRefused(const fs::path& database) {
    // A name that can never be a record (a link, a folder) refuses every
    // file alike; any other refusal of the system (no permission, no
    // descriptor left) may pass, and is told as a read that failed.
    const bool lasting = db_->systemError() == ELOOP || db_->systemError() == EISDIR;
    lastError_ =
        failure(lasting ? "deschis" : "citit", database, db_->error()) + "; nu a fost modificat.";
    unreadable_ = !lasting;
    return false;
}

bool PrintedFileJournal::isRecordOrEmpty() {
    auto tables = db_->prepare(
        "SELECT count(*), count(*) FILTER (WHERE name IN ('meta', 'printed')) FROM sqlite_schema "
        "WHERE type = 'table'");
    if (!tables || !tables->step()) {
        return fail("deschis");
    }
    const std::int64_t all = tables->integer(0);
    if (all != 0 && tables->integer(1) != 2) {
        lastError_ = failure("deschis", databaseFile(), "este baza de date a altui program");
        return false;
    }
    return true;
}

bool PrintedFileJournal::makeTables() {
    if (!db_->execute("BEGIN IMMEDIATE")) {
        return fail("deschis");
    }
    if (!db_->execute(kSchema) || !db_->execute("COMMIT")) {
        fail("deschis");
        db_->execute("ROLLBACK");
        return false;
    }
    return true;
}

template <typename Change>
bool PrintedFileJournal::write(const std::string& read, Change&& change, Durability durability) {
    return seenAgain(read, [&] { return writeOnce(change, durability); });
}

template <typename Change>
bool PrintedFileJournal::writeOnce(Change& change, Durability durability) {
    startCall();
    if (!open()) {
        return false;
    }
    // Durable: this write and every one before it are on the disk when it
    // returns. Otherwise the write-ahead log keeps the order, and a power
    // cut takes only the latest writes, each whole.
    if (!db_->execute(durability == Durability::Durable ? "PRAGMA synchronous = FULL"
                                                        : "PRAGMA synchronous = NORMAL") ||
        !db_->execute("BEGIN IMMEDIATE")) {
        return fail("scris");
    }
    if (!change()) {
        if (lastError_.empty()) {
            fail("scris");
        }
        db_->execute("ROLLBACK");
        return false;
    }
    if (!db_->execute("COMMIT")) {
        fail("scris");
        db_->execute("ROLLBACK");
        return false;
    }
    return true;
}

bool PrintedFileJournal::importTextRecord() {
    // Whether it was carried over; nothing when that could not be read (a
    // second carrying over would bring back entries forgotten since).
    const auto imported = [&]() -> std::optional<bool> {
        auto done = db_->prepare("SELECT value FROM meta WHERE key = 'text-record-imported'");
        if (!done) {
            return std::nullopt;
        }
        const bool found = done->step();
        return done->failed() ? std::nullopt : std::optional(found);
    };
    const std::optional<bool> done = imported();
    if (!done) {
        fail("citit");
        endUnchanged(lastError_);
        return false;
    }
    if (*done) {
        return true;
    }
    const fs::path previous = withSuffix(file_, ".prev");
    std::string text;
    std::string previousText;
    int error = 0;
    const ReadResult read = readWhole(file_, text, error);
    if (read == ReadResult::Failed) {
        lastError_ = failure("citit", file_, systemText(error)) + "; nu a fost modificat.";
        return false;
    }
    std::optional<Contents> contents = read == ReadResult::Read ? parse(text) : std::nullopt;
    std::string warning;
    if (!contents) {
        const ReadResult previousRead = readWhole(previous, previousText, error);
        if (previousRead == ReadResult::Failed) {
            lastError_ = failure("citit", previous, systemText(error)) + "; nu a fost modificat.";
            return false;
        }
        const std::string what = std::string(kTitle) + " " + file_.string() +
                                 (read == ReadResult::Read ? " era deteriorat" : " lipsea");
        if (previousRead == ReadResult::Read) {
            contents = parse(previousText);
            warning = contents ? what + "; s-a folosit copia anterioara: " + previous.string()
                               : what + ", iar copia anterioara " + previous.string() +
                                     " era si ea deteriorata: niciuna nu a putut fi folosita, "
                                     "registrul incepe gol; ambele au fost pastrate.";
        } else if (read == ReadResult::Read) {
            warning = what + " si nu avea copie anterioara: registrul incepe gol; a fost pastrat.";
        }
    }
    // Inside the call that opens the record, which names its read.
    const bool written = write(
        {},
        [&] {
            // Another process may have carried it over meanwhile.
            const std::optional<bool> doneMeanwhile = imported();
            if (!doneMeanwhile || *doneMeanwhile) {
                return doneMeanwhile.has_value();
            }
            if (contents) {
                for (const PrintedFile& printed : contents->printed) {
                    if (!insertPrinted(printed, true)) {
                        return false;
                    }
                }
                for (const Flight& flight : contents->flights) {
                    if (!insertFlight(flight, true)) {
                        return false;
                    }
                }
            }
            auto mark =
                db_->prepare("INSERT INTO meta(key, value) VALUES ('text-record-imported', 1)");
            return mark && mark->run();
        },
        Durability::Durable);
    if (!written) {
        return false;
    }
    importWarning_ = warning;
    // Kept for whoever looks into it, never read again.
    if (read == ReadResult::Read) {
        ::rename(file_.c_str(), withSuffix(file_, ".imported").c_str());
    }
    return true;
}

std::optional<std::int64_t> PrintedFileJournal::folderId(const std::string& folder) {
    auto insert = db_->prepare("INSERT OR IGNORE INTO folders(path) VALUES (?)");
    if (!insert || !insert->bind(1, folder).run()) {
        return std::nullopt;
    }
    // Made just above, it is there: no row is a read that failed.
    auto select = db_->prepare("SELECT id FROM folders WHERE path = ?");
    if (!select || !select->bind(1, folder).step()) {
        return std::nullopt;
    }
    return select->integer(0);
}

bool PrintedFileJournal::insertPrinted(const PrintedFile& printed, bool carriedOver) {
    const auto [folderPath, name] =
        placeOf(carriedOver ? printed.file.path : absolute(printed.file.path));
    const auto folder = folderId(folderPath);
    if (!folder) {
        return false;
    }
    auto insert = db_->prepare(
        "INSERT INTO printed(device, inode, size, modified, digest, folder, name, last_receipt, "
        "total_receipts, last_z, counters_known, printer, note, recorded) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    return insert && insert->bind(1, asInteger(printed.file.device))
                         .bind(2, asInteger(printed.file.inode))
                         .bind(3, printed.file.size)
                         .bind(4, printed.file.modifiedNs)
                         .bind(5, digestBytes(printed.file.digest))
                         .bind(6, *folder)
                         .bind(7, name)
                         .bind(8, printed.after.lastReceipt)
                         .bind(9, printed.after.totalReceipts)
                         .bind(10, printed.after.lastZ)
                         .bind(11, std::int64_t{printed.countersKnown ? 1 : 0})
                         .bind(12, printed.printer)
                         .bind(13, printed.note)
                         .bind(14, now())
                         .run();
}

bool PrintedFileJournal::insertFlight(const Flight& flight, bool carriedOver) {
    auto insert =
        db_->prepare("INSERT OR REPLACE INTO flights VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    return insert && insert->bind(1, flight.printer)
                         .bind(2, asInteger(flight.file.device))
                         .bind(3, asInteger(flight.file.inode))
                         .bind(4, flight.file.size)
                         .bind(5, flight.file.modifiedNs)
                         .bind(6, digestBytes(flight.file.digest))
                         .bind(7, carriedOver ? flight.file.path : absolute(flight.file.path))
                         .bind(8, flight.before.lastReceipt)
                         .bind(9, flight.before.totalReceipts)
                         .bind(10, flight.before.lastZ)
                         .run();
}

bool PrintedFileJournal::removeEntries(const FileIdentity& file) {
    for (;;) {
        std::int64_t id = 0;
        std::optional<PrintedFile> found;
        if (!findEntry(file, found, &id)) {
            return false;
        }
        if (!found) {
            return true;
        }
        auto remove = db_->prepare("DELETE FROM printed WHERE id = ?");
        if (!remove || !remove->bind(1, id).run()) {
            return false;
        }
    }
}

bool PrintedFileJournal::removeFlight(const std::string& printer, const FileIdentity* onlyOf) {
    const Read<std::optional<Flight>> look = findFlight(printer);
    if (!look.read) {
        return false;
    }
    const std::optional<Flight>& flying = look.value;
    if (!flying) {
        return true;
    }
    if (onlyOf != nullptr && !flying->file.sameFile(*onlyOf)) {
        return true;
    }
    auto remove = db_->prepare("DELETE FROM flights WHERE printer = ?");
    return remove && remove->bind(1, flying->printer).run();
}

bool PrintedFileJournal::findEntry(const FileIdentity& file, std::optional<PrintedFile>& found,
                                   std::int64_t* id) {
    found.reset();
    static const std::string sql = std::string("SELECT ") + kEntryColumns +
                                   " FROM printed p JOIN folders f ON f.id = p.folder "
                                   "WHERE p.device = ? AND p.inode = ?";
    auto select = db_->prepare(sql.c_str());
    if (!select) {
        return false;
    }
    select->bind(1, asInteger(file.device)).bind(2, asInteger(file.inode));
    while (select->step()) {
        PrintedFile printed = entryOf(*select);
        if (printed.file.sameFile(file)) {
            if (id != nullptr) {
                *id = select->integer(0);
            }
            found = std::move(printed);
            return true;
        }
    }
    // A page that could not be read may hold the entry: "not found" would
    // let a printed file print again.
    return !select->failed();
}

bool PrintedFileJournal::readIndexes() {
    // Every page of the indexes the looks and writes go through, each entry
    // decoded, and of the small tables: a page a bad disk or a stray write
    // damaged shows here, before any file is taken, not as a file not found.
    // The rows of the printed files, most of the record, are left to the
    // look that needs one (which fails on a damaged one): reading them all
    // (quick_check) costs seconds with a million entries, this a few tenths.
    auto read = db_->prepare(
        "SELECT (SELECT count(inode) FROM printed INDEXED BY printed_by_identity) + "
        "(SELECT count(folder) FROM printed INDEXED BY printed_by_folder) + "
        "(SELECT count(printer) FROM printed INDEXED BY printed_counters_unknown "
        "WHERE counters_known = 0) + "
        "(SELECT count(path) FROM folders NOT INDEXED) + "
        "(SELECT count(path) FROM folders INDEXED BY sqlite_autoindex_folders_1) + "
        "(SELECT count(path) FROM flights) + (SELECT count(value) FROM meta)");
    if (!read || !read->run()) {
        fail("citit");
        endUnchanged(lastError_);
        return false;
    }
    return true;
}

bool PrintedFileJournal::check() {
    return seenAgain(kCheckRead, [&] { return checkOnce(true); });
}

bool PrintedFileJournal::checkReading() {
    return seenAgain(kCheckRead, [&] { return checkOnce(false); });
}

bool PrintedFileJournal::checkOnce(bool writes) {
    // The indexes are read whole once for each connection, before anything
    // is written to it: a caller that checks before every file pays once.
    if (!indexesRead_) {
        startCall();
        if (!open() || !readIndexes()) {
            return false;
        }
        indexesRead_ = true;
    } else if (!writes) {
        startCall();
        return open();
    }
    if (!writes) {
        return true;
    }
    // A write, even of nothing that matters: only a write tells that the disk
    // takes it (a full or read-only file system). The first check waits for
    // the disk; a caller that checks before every file then costs no second
    // sync a receipt.
    const bool usable = write(
        kCheckRead,
        [&] {
            auto count = db_->prepare(
                "INSERT INTO meta(key, value) VALUES ('checks', 1) "
                "ON CONFLICT(key) DO UPDATE SET value = value + 1");
            return count && count->run();
        },
        checkedOnDisk_ ? Durability::Atomic : Durability::Durable);
    checkedOnDisk_ = checkedOnDisk_ || usable;
    // The log takes a write in the room of an earlier one: a full disk shows
    // only when the record must grow, which may be in the middle of a receipt.
    struct statvfs space {};
    if (usable && ::statvfs(databaseFile().parent_path().c_str(), &space) == 0 &&
        space.f_blocks != 0 && (::geteuid() == 0 ? space.f_bfree : space.f_bavail) == 0) {
        lastError_ = failure("scris", databaseFile(), ENOSPC);
        return false;
    }
    if (usable && !importWarning_.empty()) {
        lastError_ = std::exchange(importWarning_, {});
    }
    return usable;
}

PrintedFileJournal::Lookup PrintedFileJournal::findPrinted(const FileIdentity& file) {
    return seenAgain(readOf("look", file), [&] { return findPrintedOnce(file); });
}

PrintedFileJournal::Lookup PrintedFileJournal::findPrintedOnce(const FileIdentity& file) {
    startCall();
    Lookup lookup;
    if (!open()) {
        lookup.read = false;
        return lookup;
    }
    std::int64_t id = 0;
    std::optional<PrintedFile>& found = lookup.printed;
    if (!findEntry(file, found, &id)) {
        fail("citit");
        lookup.read = false;
        return lookup;
    }
    if (!found) {
        return lookup;
    }
    // Found under another name (renamed, or moved): the record follows the
    // file, so that the look for gone files finds it where it is.
    const std::string now = absolute(file.path);
    struct stat st {};
    if (!now.empty() && now != found->file.path && ::lstat(now.c_str(), &st) == 0 &&
        file.sameNode(st)) {
        write({}, [&] {
            const auto folder = folderId(folderOf(now));
            auto update = db_->prepare("UPDATE printed SET folder = ?, name = ? WHERE id = ?");
            return folder && update &&
                   update->bind(1, *folder).bind(2, nameOf(now)).bind(3, id).run();
        });
        found->file.path = now;
    }
    return lookup;
}

bool PrintedFileJournal::markPrinted(const PrintedFile& printed, bool endsFlight) {
    // With the look for gone files, in the same write, unless that look
    // failed: it then took the write with it, made again without it.
    bool looking = true;
    const auto change = [&] {
        return removeEntries(printed.file) && insertPrinted(printed) &&
               (!endsFlight || removeFlight(printed.printer, &printed.file)) &&
               (!looking || sweepAside(looking));
    };
    const std::string read = readOf("mark", printed.file);
    bool written = write(read, change);
    if (!written && !looking) {
        written = write(read, change);
    }
    // The flight stays: read back, it tells a print, not a lost confirmation.
    if (!written) {
        noteUnrecorded(printed.printer, &printed.file);
    } else if (endsFlight && unrecordedMaybe_) {
        noteUnrecorded(printed.printer, nullptr);
    }
    return written;
}

bool PrintedFileJournal::forget(const FileIdentity& file) {
    return write(readOf("forget", file), [&] { return removeEntries(file); });
}

bool PrintedFileJournal::setCounters(const FileIdentity& file, const ReceiptCounters& after) {
    return write(readOf("numbers", file), [&] {
        std::int64_t id = 0;
        std::optional<PrintedFile> found;
        if (!findEntry(file, found, &id)) {
            return false;
        }
        if (!found) {
            return true;
        }
        auto update = db_->prepare(
            "UPDATE printed SET last_receipt = ?, total_receipts = ?, last_z = ?, "
            "counters_known = 1 WHERE id = ?");
        return update && update->bind(1, after.lastReceipt)
                             .bind(2, after.totalReceipts)
                             .bind(3, after.lastZ)
                             .bind(4, id)
                             .run();
    });
}

PrintedFileJournal::Read<std::vector<PrintedFileJournal::PrintedFile>>
PrintedFileJournal::countersUnknown(const std::string& printer) {
    return seenAgain(readOf("owed", printer), [&] { return countersUnknownOnce(printer); });
}

PrintedFileJournal::Read<std::vector<PrintedFileJournal::PrintedFile>>
PrintedFileJournal::countersUnknownOnce(const std::string& printer) {
    startCall();
    if (!open()) {
        return {false, {}};
    }
    Read<std::vector<PrintedFile>> found;
    static const std::string sql = std::string("SELECT ") + kEntryColumns +
                                   " FROM printed p JOIN folders f ON f.id = p.folder "
                                   "WHERE p.counters_known = 0 AND p.printer = ? ORDER BY p.id";
    auto select = db_->prepare(sql.c_str());
    if (select) {
        select->bind(1, printer);
        while (select->step()) {
            found.value.push_back(entryOf(*select));
        }
    }
    // Those cut short may be owed numbers too: the printer's counters of a
    // later moment would then be given to a receipt they are not.
    if (!select || select->failed()) {
        fail("citit");
        return {false, {}};
    }
    return found;
}

bool PrintedFileJournal::beginFlight(const Flight& started) {
    return write(
        readOf("begin", started.printer), [&] { return insertFlight(started); },
        Durability::Durable);
}

PrintedFileJournal::Read<std::optional<PrintedFileJournal::Flight>> PrintedFileJournal::flight(
    const std::string& printer) {
    return seenAgain(readOf("flight", printer), [&]() -> Read<std::optional<Flight>> {
        startCall();
        if (!open()) {
            return {false, {}};
        }
        Read<std::optional<Flight>> look = findFlight(printer);
        if (look.value) {
            look.value->printedUnrecorded = unrecordedNoted(*look.value);
        }
        return look;
    });
}

PrintedFileJournal::Read<std::optional<PrintedFileJournal::Flight>> PrintedFileJournal::findFlight(
    const std::string& printer) {
    // One recorded before flights named their printer belongs to whichever
    // printer asks.
    for (const std::string& owner : {printer, std::string()}) {
        auto select = db_->prepare("SELECT * FROM flights WHERE printer = ?");
        if (select && select->bind(1, owner).step()) {
            return {true, flightOf(*select)};
        }
        // A flight that could not be read may be there: taken for none, the
        // next receipt's flight would replace it unsettled.
        if (!select || select->failed()) {
            fail("citit");
            return {false, {}};
        }
    }
    return {};
}

PrintedFileJournal::Read<bool> PrintedFileJournal::inFlight(const FileIdentity& file) {
    return seenAgain(readOf("flights", file), [&]() -> Read<bool> {
        startCall();
        if (!open()) {
            return {false, {}};
        }
        // One flight a printer: a few rows, read whole.
        auto select = db_->prepare("SELECT * FROM flights");
        Read<bool> look;
        while (select && !look.value && select->step()) {
            look.value = flightOf(*select).file.sameFile(file);
        }
        if (!select || select->failed()) {
            fail("citit");
            return {false, {}};
        }
        return look;
    });
}

bool PrintedFileJournal::endFlight(const std::string& printer) {
    const bool written =
        write(readOf("end", printer), [&] { return removeFlight(printer, nullptr); });
    if (written && unrecordedMaybe_) {
        noteUnrecorded(printer, nullptr);
    }
    return written;
}

fs::path PrintedFileJournal::unrecordedNote() const {
    return withSuffix(databaseFile(), kUnrecordedNote);
}

std::string PrintedFileJournal::withFlightWritten(const std::string& error) {
    const std::size_t unchanged = error.find(kUnchanged);
    if (unchanged == std::string::npos) {
        return error;
    }
    return error.substr(0, unchanged) +
           "; in el a fost scris doar bonul in curs, inainte de tiparire." +
           error.substr(unchanged + kUnchanged.size());
}

void PrintedFileJournal::noteReads(const std::string& read) {
    readFailsLong_ = false;
    if (file_.empty()) {
        return;
    }
    if (!readMayPass() || !db_->readFailed()) {
        // That read passed: its refusals are over, not those of another.
        if (!unreadable_ && db_->isOpen() && db_->error().empty()) {
            refusedReads_->passed(read);
        }
        return;
    }
    const std::int64_t time = now();
    readFailsLong_ = time - refusedReads_->refused(read, time) >= kReadFailsFor.count();
}

void PrintedFileJournal::noteUnrecorded(const std::string& printer, const FileIdentity* file) {
    const fs::path note = unrecordedNote();
    std::string text;
    int error = 0;
    readWhole(note, text, error);
    // One line a printer: its printer, then the file's identity.
    std::istringstream in(text);
    std::ostringstream out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string owner;
        if (readText(fields, owner, kMaxPrinter) && owner != printer) {
            out << line << '\n';
        }
    }
    if (file != nullptr) {
        out << hex(printer.substr(0, kMaxPrinter)) << ' ';
        writeIdentity(out, *file);
        out << '\n';
    }
    const std::string kept = out.str();
    if (kept.empty()) {
        ::unlink(note.c_str());
        unrecordedMaybe_ = false;
        return;
    }
    WholeFileWriter::write(note, {kept.begin(), kept.end()}, nullptr,
                           WholeFileWriter::Sync::Durable, *calls_);
    unrecordedMaybe_ = true;
}

bool PrintedFileJournal::unrecordedNoted(const Flight& flight) {
    std::string text;
    int error = 0;
    if (readWhole(unrecordedNote(), text, error) != ReadResult::Read) {
        return false;
    }
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string owner;
        FileIdentity file;
        if (readText(fields, owner, kMaxPrinter) && owner == flight.printer &&
            readIdentity(fields, file) && file.sameFile(flight.file)) {
            unrecordedMaybe_ = true;
            return true;
        }
    }
    return false;
}

bool PrintedFileJournal::sweepAside(bool& looking) {
    // The look for gone files only tidies: when it cannot read what it
    // needs, or a change of it fails, what it did is undone, and the file is
    // recorded all the same, by the write made again without it. SQLite
    // fails every later statement of a transaction in which a read failed
    // (refused by the disk, or damaged), the commit too: no savepoint could
    // keep the rest of the write.
    if (sweep()) {
        return true;
    }
    looking = false;
    return false;
}

bool PrintedFileJournal::sweep() {
    // The entries after the last one looked at, round the record.
    struct Row {
        std::int64_t id = 0;
        PrintedFile printed;
        std::int64_t folder = 0;
        std::string folderPath;
        std::int64_t recorded = 0;
        std::optional<std::int64_t> awaySince;
    };
    std::int64_t cursor = 0;
    {
        auto select = db_->prepare("SELECT value FROM meta WHERE key = 'sweep'");
        if (!select) {
            return false;
        }
        if (select->step()) {
            cursor = select->integer(0);
        } else if (select->failed()) {
            return false;
        }
    }
    std::vector<Row> rows;
    static const std::string after = std::string("SELECT ") + kEntryColumns +
                                     ", p.folder, p.recorded, f.away_since FROM printed p JOIN "
                                     "folders f ON f.id = p.folder WHERE p.id > ? ORDER BY p.id "
                                     "LIMIT ?";
    // From the cursor on, then round from the start up to it.
    for (const bool wrapped : {false, true}) {
        auto select = db_->prepare(after.c_str());
        if (!select) {
            return false;
        }
        select->bind(1, wrapped ? 0 : cursor)
            .bind(2, std::int64_t{kSweepEntries} - static_cast<std::int64_t>(rows.size()));
        while (select->step()) {
            Row row;
            row.id = select->integer(0);
            if (wrapped && row.id > cursor) {
                break;
            }
            row.printed = entryOf(*select);
            row.folder = select->integer(14);
            row.folderPath = select->bytes(6);
            row.recorded = select->integer(15);
            if (!select->isNull(16)) {
                row.awaySince = select->integer(16);
            }
            rows.push_back(std::move(row));
        }
        // Entries cut short by a read that failed are looked at next time.
        if (select->failed()) {
            return false;
        }
        if (rows.size() >= static_cast<std::size_t>(kSweepEntries) || cursor == 0) {
            break;
        }
    }
    if (rows.empty()) {
        return true;
    }
    const std::int64_t time = now();
    struct Look {
        std::optional<struct stat> seen;
        bool awayTold = false;
        bool expired = false;
        std::optional<FolderListing> listing;
        std::vector<std::int64_t> gone;
        std::string path;
    };
    std::map<std::int64_t, Look> folders;
    bool listed = false;
    const auto run = [&](const char* sql, std::initializer_list<std::int64_t> values) {
        auto statement = db_->prepare(sql);
        if (!statement) {
            return false;
        }
        int index = 0;
        for (const std::int64_t value : values) {
            statement->bind(++index, value);
        }
        return statement->run();
    };
    for (Row& row : rows) {
        const std::string& folderPath = row.folderPath;
        auto [at, fresh] = folders.try_emplace(row.folder);
        Look& look = at->second;
        if (fresh) {
            look.path = folderPath;
            struct stat st {};
            // A folder not known is never there: such entries leave only by
            // the expiry of folders away, never for a file not found.
            if (!folderPath.empty() && ::stat(folderPath.c_str(), &st) == 0 &&
                S_ISDIR(st.st_mode)) {
                look.seen = st;
            }
        }
        if (look.expired) {
            continue;
        }
        // Away: not there, or another file system's (a share or a stick taken
        // away leaves at most its empty mount point).
        if (!look.seen ||
            static_cast<std::uint64_t>(look.seen->st_dev) != row.printed.file.device) {
            if (!row.awaySince) {
                if (!look.awayTold && !run("UPDATE folders SET away_since = ? WHERE id = ? AND "
                                           "away_since IS NULL",
                                           {time, row.folder})) {
                    return false;
                }
                look.awayTold = true;
            } else if (time - *row.awaySince >= kFolderAwayExpiry.count()) {
                // Gone for good: its entries leave, a bounded number a look.
                look.expired = true;
                if (!run("DELETE FROM printed WHERE id IN (SELECT id FROM printed WHERE folder = ? "
                         "LIMIT ?)",
                         {row.folder, 1000})) {
                    return false;
                }
            }
            continue;
        }
        if (row.awaySince) {
            if (!run("UPDATE folders SET away_since = NULL WHERE id = ?", {row.folder})) {
                return false;
            }
            row.awaySince.reset();
        }
        const std::int64_t age = time - row.recorded;
        if (age >= 0 && age < kGoneAfter.count()) {
            continue;
        }
        struct stat st {};
        if (::lstat(row.printed.file.path.c_str(), &st) == 0 && row.printed.file.sameNode(st)) {
            continue;
        }
        // Not under its name: renamed in its folder, held aside, or gone.
        // One folder is listed a look, at most.
        if (!look.listing) {
            if (listed) {
                continue;
            }
            listed = true;
            look.listing = listFolder(folderPath);
            if (!look.listing) {
                look.expired = true;  // tells nothing: looked at again next round
                continue;
            }
        }
        const FolderListing& listing = *look.listing;
        if (listing.aside.count(row.printed.file.inode) != 0) {
            continue;
        }
        const auto named = listing.names.find(row.printed.file.inode);
        if (named != listing.names.end()) {
            const std::string renamed = joined(folderPath, named->second);
            if (::lstat(renamed.c_str(), &st) == 0 && row.printed.file.unchangedAs(st)) {
                auto update = db_->prepare("UPDATE printed SET name = ? WHERE id = ?");
                if (!update || !update->bind(1, named->second).bind(2, row.id).run()) {
                    return false;
                }
                continue;
            }
        }
        look.gone.push_back(row.id);
    }
    // The record forgets a removal only once a power cut can no longer undo it.
    for (auto& [id, look] : folders) {
        if (look.gone.empty() || !calls_->syncFolder(look.path)) {
            continue;
        }
        for (const std::int64_t gone : look.gone) {
            if (!run("DELETE FROM printed WHERE id = ?", {gone})) {
                return false;
            }
        }
    }
    for (const auto& [id, look] : folders) {
        if (!run("DELETE FROM folders WHERE id = ? AND NOT EXISTS (SELECT 1 FROM printed WHERE "
                 "folder = ?)",
                 {id, id})) {
            return false;
        }
    }
    auto store = db_->prepare(
        "INSERT INTO meta(key, value) VALUES ('sweep', ?) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    return store && store->bind(1, rows.back().id).run();
}
