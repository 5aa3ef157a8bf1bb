/*
 * Reads a receipt file whole through one descriptor and builds its identity from that same
 * descriptor. Device, inode and modification time come from fstat, while the size and SHA-256
 * digest come from the bytes actually read. Failures return nothing and leave an errno-style
 * number in the out parameter, which refusal() turns into the text an answer gives.
 */
#include "intake/ReceiptFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "device/SHA256.h"
#include "intake/FileDescriptor.h"

// EFBIG and EILSEQ get their own texts; any other number, ELOOP and EINVAL among them, gets the
// general one.
std::string ReceiptFile::refusal(int error) {
    switch (error) {
        case EFBIG:
            return "Fisierul are peste " + std::to_string(kMaxBytes) +
                   " octeti si nu poate fi un bon; bonul nu a fost tiparit.";
        case EILSEQ:
            return "Numele fisierului nu este text UTF-8 valid; bonul nu a fost tiparit. "
                   "Redenumiti fisierul.";
        default:
            return "Nu se poate deschide fisierul!";
    }
}

std::optional<ReceiptFile> ReceiptFile::read(const std::filesystem::path& path, int& error) {
    // Non-blocking, so that a pipe put under the name cannot hold the watch.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
        // A size the 32-bit calls cannot even tell is far too big.
        error = errno == EOVERFLOW ? EFBIG : errno;
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        error = EINVAL;
        return std::nullopt;
    }
    // Checked before any byte is read, so a file whose stat size is above 1048576 bytes is refused
    // at once.
    if (st.st_size > kMaxBytes) {
        error = EFBIG;
        return std::nullopt;
    }
    ReceiptFile file;
    SHA256 sha;
    unsigned char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        // Grown since the look at its size.
        if (static_cast<std::int64_t>(file.bytes_.size()) + got > kMaxBytes) {
            error = EFBIG;
            return std::nullopt;
        }
        // Hashed in the same chunks and order as appended, so the digest covers exactly bytes_.
        sha.update(buffer, static_cast<std::size_t>(got));
        file.bytes_.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(got));
    }
    PrintedFileJournal::FileIdentity& identity = file.identity_;
    identity.device = static_cast<std::uint64_t>(st.st_dev);
    identity.inode = static_cast<std::uint64_t>(st.st_ino);
    // What was read, should the file have grown since the look at it.
    identity.size = static_cast<std::int64_t>(file.bytes_.size());
    // Nanoseconds since the epoch: 2 s and 5 ns give 2000000005.
    identity.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL +
                          static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    identity.digest = sha.digest();
    identity.path = path.string();
    return file;
}
