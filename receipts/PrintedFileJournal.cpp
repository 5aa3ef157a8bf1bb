/*
 * Keeps an on-disk record of receipt files already printed and of at most one file whose printing
 * is in flight. Each file is known by its device, inode, size, modification time in nanoseconds
 * and SHA-256 digest. Every lookup and change of the record goes through update. It takes an
 * exclusive flock on a sibling ".lock" file, loads and parses the whole record, and lets a change
 * function edit it. The record is written back whole only when that function returns true. The
 * text is a header line, then one "P" or "F" line per entry with texts in lowercase hex, then an
 * "end" line carrying the entry count, so a record cut short is refused. A record that fails to
 * parse is renamed with a ".corrupt" suffix and read as empty.
 */
#include "receipts/PrintedFileJournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

#include "device/SHA256.h"
#include "receipts/WholeFileWriter.h"

namespace {

namespace fs = std::filesystem;

// The first line must equal this text exactly; any other first line makes parse refuse the whole
// record.
constexpr const char* kHeader = "kastra-printed-files 1";
// serialize cuts notes and paths to these byte counts before hexing them, and parse refuses any
// decoded text longer than its limit, so whatever is written here reads back.
constexpr std::size_t kMaxNote = 200;
constexpr std::size_t kMaxPath = 4096;

std::string systemText(int error) {
    return std::strerror(error);
}

// Closes a descriptor on every way out.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

// Empty text becomes "-" so that every field is a nonempty token for the whitespace-split reading
// in parse; for example the bytes 0x0A 0xFF become "0aff".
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

// Inverse of hex, accepting lowercase digits only. An odd length or any other character gives
// nullopt, and "-" gives empty text; for example "0aff" gives 0*16+10 = 10 and 15*16+15 = 255.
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

// Writes the five identity fields separated by blanks, with the digest in hex; the path goes
// separately at the end of the line.
void writeIdentity(std::ostream& out, const PrintedFileJournal::FileIdentity& file) {
    out << file.device << ' ' << file.inode << ' ' << file.size << ' ' << file.modifiedNs << ' '
        << hex(std::string(file.digest.begin(), file.digest.end()));
}

void writeCounters(std::ostream& out, const PrintedFileJournal::ReceiptCounters& counters) {
    out << ' ' << counters.lastReceipt << ' ' << counters.totalReceipts << ' ' << counters.lastZ;
}

// Reads in writeIdentity's order. The digest token must decode to exactly as many bytes as the
// digest array holds, so a "-" or a short digest refuses the line.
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

// Reads the three numbers in writeCounters' order; a missing or non-numeric field fails the stream
// and so the line.
bool readCounters(std::istream& in, PrintedFileJournal::ReceiptCounters& counters) {
    return static_cast<bool>(in >> counters.lastReceipt >> counters.totalReceipts >>
                             counters.lastZ);
}

// Takes one blank-free token, hex-decodes it and refuses it if it decodes to more than limit
// bytes.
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
    // lstat looks at a symbolic link now at the path rather than at its target. Errors other than
    // ENOENT and ENOTDIR return false, so the entry is kept when the path cannot be checked.
    if (::lstat(file.path.c_str(), &st) != 0) {
        return errno == ENOENT || errno == ENOTDIR;
    }
    // Only device and inode are compared here, so a file that was changed in place but is still at
    // its path is not gone.
    return static_cast<std::uint64_t>(st.st_dev) != file.device ||
           static_cast<std::uint64_t>(st.st_ino) != file.inode;
}

}  // namespace

// The path is not compared. The same file reached by another path matches, while a file rewritten
// with the same size and time still differs by its digest.
bool PrintedFileJournal::FileIdentity::sameFile(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modifiedNs == other.modifiedNs && digest == other.digest;
}

PrintedFileJournal::PrintedFileJournal(fs::path file) : file_(std::move(file)) {}

// XDG_STATE_HOME counts only when it is absolute; otherwise the base is an absolute HOME, or else
// /tmp. For example, with HOME=/home/u and no XDG_STATE_HOME, the result is
// /home/u/.local/state/kastra/name.
fs::path PrintedFileJournal::defaultFile(const std::string& name) {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        return fs::path(state) / "kastra" / name;
    }
    const char* home = std::getenv("HOME");
    const fs::path base = home != nullptr && home[0] == '/' ? fs::path(home) : fs::path("/tmp");
    return base / ".local" / "state" / "kastra" / name;
}

std::optional<PrintedFileJournal::FileIdentity> PrintedFileJournal::fingerprint(
    const fs::path& path, std::string& error) {
    // O_NOFOLLOW refuses a symbolic link as the last path component. O_NONBLOCK keeps the open
    // from hanging on a FIFO, which the S_ISREG check then refuses.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        error = systemText(errno);
        return std::nullopt;
    }
    // fstat on the opened descriptor ties the identity to the very file whose bytes are hashed,
    // even if the path is replaced meanwhile.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        error = systemText(errno);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "not a regular file";
        return std::nullopt;
    }
    SHA256 sha;
    unsigned char buffer[16384];
    for (;;) {
        // Reads to end of file, retrying on EINTR; any other read error gives up with the system
        // text.
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = systemText(errno);
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        sha.update(buffer, static_cast<std::size_t>(got));
    }
    FileIdentity file;
    file.device = static_cast<std::uint64_t>(st.st_dev);
    file.inode = static_cast<std::uint64_t>(st.st_ino);
    file.size = static_cast<std::int64_t>(st.st_size);
    // For example, an mtime of 2 s and 5 ns gives 2000000005.
    file.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL +
                      static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    file.digest = sha.digest();
    // The path is kept as given, not resolved.
    file.path = path.string();
    return file;
}

// Printed entries are written in list order, then the flight. The end count covers both, for
// example 3 printed entries plus a flight give "end 4".
std::string PrintedFileJournal::serialize(const Contents& contents) {
    std::ostringstream out;
    out << kHeader << '\n';
    for (const PrintedFile& printed : contents.printed) {
        out << "P ";
        writeIdentity(out, printed.file);
        writeCounters(out, printed.after);
        out << ' ' << hex(printed.file.path.substr(0, kMaxPath)) << ' '
            << hex(printed.note.substr(0, kMaxNote)) << '\n';
    }
    if (contents.flight) {
        out << "F ";
        writeIdentity(out, contents.flight->file);
        writeCounters(out, contents.flight->before);
        out << ' ' << hex(contents.flight->file.path.substr(0, kMaxPath)) << '\n';
    }
    out << "end " << contents.printed.size() + (contents.flight ? 1 : 0) << '\n';
    return out.str();
}

// A second F line falls through to the refusing branch, so at most one flight is accepted. The end
// line must carry the exact count with nothing after it on its line and no further line in the
// text.
std::optional<PrintedFileJournal::Contents> PrintedFileJournal::parse(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kHeader) {
        return std::nullopt;
    }
    Contents contents;
    std::size_t entries = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        // A blank line leaves kind empty and is refused.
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
            if (!readIdentity(fields, printed.file) || !readCounters(fields, printed.after) ||
                !readText(fields, printed.file.path, kMaxPath) ||
                !readText(fields, printed.note, kMaxNote)) {
                return std::nullopt;
            }
            contents.printed.push_back(std::move(printed));
        } else if (kind == "F" && !contents.flight) {
            Flight flight;
            if (!readIdentity(fields, flight.file) || !readCounters(fields, flight.before) ||
                !readText(fields, flight.file.path, kMaxPath)) {
                return std::nullopt;
            }
            contents.flight = std::move(flight);
        } else {
            return std::nullopt;
        }
        std::string rest;
        // Any token left after the expected fields refuses the record.
        if (fields >> rest) {
            return std::nullopt;
        }
        ++entries;
    }
    // No end line: the record was cut short.
    return std::nullopt;
}

// A missing file is an empty record and counts as success; any other open or read error sets
// lastError_ and returns false.
bool PrintedFileJournal::load(Contents& contents) {
    contents = Contents{};
    Fd fd(::open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            return true;
        }
        lastError_ = "Registrul bonurilor tiparite nu poate fi citit: " + file_.string() + ": " +
                     systemText(errno);
        return false;
    }
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            lastError_ = "Registrul bonurilor tiparite nu poate fi citit: " + file_.string() +
                         ": " + systemText(errno);
            return false;
        }
        if (got == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        // Far beyond what kMaxPrinted entries take: no such record is ours.
        if (text.size() > 8u * 1024u * 1024u) {
            // Reading stops here, and whatever was read so far goes to parse.
            break;
        }
    }
    if (auto parsed = parse(text)) {
        contents = std::move(*parsed);
        return true;
    }
    // Kept aside for whoever looks into it; the record starts afresh.
    fs::path aside = file_;
    aside += ".corrupt";
    std::error_code ignored;
    // A failed rename is ignored. lastError_ still names the aside path, and load returns true
    // with empty contents.
    fs::rename(file_, aside, ignored);
    lastError_ =
        "Registrul bonurilor tiparite era deteriorat si a fost pus deoparte: " + aside.string();
    return true;
}

// Drops entries whose files are gone, then drops the oldest entries from the front until at most
// kMaxPrinted remain. The caller's contents is pruned in place.
bool PrintedFileJournal::store(Contents& contents) {
    std::erase_if(contents.printed, [](const PrintedFile& printed) { return gone(printed.file); });
    while (contents.printed.size() > kMaxPrinted) {
        contents.printed.erase(contents.printed.begin());
    }
    const std::string text = serialize(contents);
    int error = 0;
    if (WholeFileWriter::write(file_, std::vector<unsigned char>(text.begin(), text.end()), &error,
                               WholeFileWriter::Sync::Durable) !=
        WholeFileWriter::Result::Written) {
        lastError_ = "Registrul bonurilor tiparite nu poate fi scris: " + file_.string() + ": " +
                     systemText(error);
        return false;
    }
    return true;
}

template <typename Change>
bool PrintedFileJournal::update(Change&& change) {
    lastError_.clear();
    std::error_code error;
    // A failure to create the folder is not reported here; it shows as the lock file failing to
    // open.
    fs::create_directories(file_.parent_path(), error);
    fs::path lockPath = file_;
    lockPath += ".lock";
    Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (lock.get() < 0) {
        lastError_ = "Registrul bonurilor tiparite nu poate fi deschis: " + lockPath.string() +
                     ": " + systemText(errno);
        return false;
    }
    // The lock is held until the Fd closes on return, since closing the descriptor releases the
    // flock. The loop retries only when interrupted.
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            lastError_ = "Registrul bonurilor tiparite nu poate fi blocat: " + systemText(errno);
            return false;
        }
    }
    Contents contents;
    if (!load(contents)) {
        return false;
    }
    // Keeps the note left by load about a corrupt record. On a successful write it stays in
    // lastError_; a write error replaces it.
    const std::string corrupt = lastError_;
    if (!change(contents)) {
        // A change that returns false stores nothing and still reports success.
        return true;
    }
    const bool stored = store(contents);
    if (stored && !corrupt.empty()) {
        lastError_ = corrupt;
    }
    return stored;
}

// Read-only. When several entries match, the last one wins, and a failure inside update gives
// nullopt.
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

// Any entry for the same file is replaced by one appended at the end, so it counts as newest when
// store trims the list. The flight is cleared only when endsFlight is set and the flight concerns
// this same file.
bool PrintedFileJournal::markPrinted(const PrintedFile& printed, bool endsFlight) {
    return update([&](Contents& contents) {
        std::erase_if(contents.printed,
                      [&](const PrintedFile& old) { return old.file.sameFile(printed.file); });
        contents.printed.push_back(printed);
        if (endsFlight && contents.flight && contents.flight->file.sameFile(printed.file)) {
            contents.flight.reset();
        }
        return true;
    });
}

// Writes only when an entry was removed; when nothing matches, update still returns true.
bool PrintedFileJournal::forget(const FileIdentity& file) {
    return update([&](Contents& contents) {
        return std::erase_if(contents.printed,
                             [&](const PrintedFile& old) { return old.file.sameFile(file); }) > 0;
    });
}

// Replaces any earlier flight.
bool PrintedFileJournal::beginFlight(const Flight& started) {
    return update([&](Contents& contents) {
        contents.flight = started;
        return true;
    });
}

std::optional<PrintedFileJournal::Flight> PrintedFileJournal::flight() {
    std::optional<Flight> found;
    update([&](Contents& contents) {
        found = contents.flight;
        return false;
    });
    return found;
}

// With no flight, nothing is written and the result is true.
bool PrintedFileJournal::endFlight() {
    return update([&](Contents& contents) {
        if (!contents.flight) {
            return false;
        }
        contents.flight.reset();
        return true;
    });
}
