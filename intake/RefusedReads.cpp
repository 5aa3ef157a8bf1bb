#include "intake/RefusedReads.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "intake/FileDescriptor.h"
#include "intake/WholeFileWriter.h"

namespace {

// A line of the note at most, its read's name and time included; a longer
// line is no line of this note.
constexpr std::size_t kMaxLine = 512;

}  // namespace

RefusedReads::RefusedReads(std::filesystem::path note, DiskCalls* calls)
    : note_(std::move(note)), calls_(calls != nullptr ? calls : &DiskCalls::real()) {}

std::vector<RefusedReads::Line> RefusedReads::read() const {
    std::vector<Line> lines;
    const FileDescriptor fd(::open(note_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        return lines;
    }
    // Bounded: a note grown by another (a version, a stray write) is read
    // only as far as the lines this one keeps. A read that fails leaves what
    // came before it: its whole lines count.
    std::string text;
    fd.readAll(text, kMaxReads * kMaxLine);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line) && !in.eof()) {
        char* end = nullptr;
        const long long since = std::strtoll(line.c_str(), &end, 10);
        if (end != line.c_str() && *end == ' ' && end[1] != '\0' && line.size() <= kMaxLine) {
            lines.push_back({since, std::string(end + 1)});
        }
    }
    return lines;
}

bool RefusedReads::write(const std::vector<Line>& lines) const {
    if (lines.empty()) {
        return calls_->unlink(note_) || errno == ENOENT;
    }
    std::string text;
    for (const Line& line : lines) {
        text += std::to_string(line.since) + " " + line.what + "\n";
    }
    const WholeFileWriter::Result result = WholeFileWriter::write(
        note_, {text.begin(), text.end()}, nullptr, WholeFileWriter::Sync::Durable, *calls_);
    return result == WholeFileWriter::Result::Written ||
           result == WholeFileWriter::Result::NotSynced;
}

std::int64_t RefusedReads::refused(const std::string& what, std::int64_t now) {
    std::vector<Line> lines = read();
    const auto noted = std::find_if(lines.begin(), lines.end(),
                                    [&](const Line& line) { return line.what == what; });
    // A time to come is no refusal seen (a clock set back since).
    std::int64_t since = now;
    if (noted != lines.end()) {
        since = std::min(noted->since, now);
        lines.erase(noted);
    }
    if (untold_.count(what) != 0) {
        since = now;
    }
    lines.push_back({since, what});
    if (lines.size() > kMaxReads) {
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kMaxReads));
    }
    if (write(lines)) {
        untold_.erase(what);
    } else {
        // What the note holds may be what a pass could not take away: only
        // the refusals this object saw count.
        const auto seen = seen_.find(what);
        since = seen != seen_.end() ? std::min(seen->second, now) : now;
    }
    seen_[what] = since;
    return since;
}

void RefusedReads::passed(const std::string& what) {
    seen_.erase(what);
    std::vector<Line> lines = read();
    const auto noted = std::find_if(lines.begin(), lines.end(),
                                    [&](const Line& line) { return line.what == what; });
    if (noted == lines.end()) {
        return;
    }
    lines.erase(noted);
    // Kept, the line would make a later refusal look old: the whole note
    // goes when it cannot be rewritten (a full disk still removes a file).
    if (!write(lines) && !calls_->unlink(note_) && errno != ENOENT) {
        untold_.insert(what);
    }
}
