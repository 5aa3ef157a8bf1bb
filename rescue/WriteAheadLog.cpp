#include "rescue/WriteAheadLog.h"

#include <algorithm>
#include <utility>

namespace {

// The log's header, and each frame's header before its page.
constexpr std::size_t kHeader = 32;
constexpr std::size_t kFrameHeader = 24;
// The magic number tells the byte order of the checksums' words.
constexpr std::uint32_t kMagicLittle = 0x377f0682;
constexpr std::uint32_t kMagicBig = 0x377f0683;
constexpr std::uint32_t kVersion = 3007000;
// Pages of frames whose page numbers cannot be believed, kept apart before
// they are taken together.
constexpr std::size_t kMostRanges = 16;

std::uint32_t bigEndian32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

std::uint32_t word(std::string_view bytes, std::size_t at, bool big) {
    if (big) {
        return bigEndian32(bytes, at);
    }
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// SQLite's checksum of a log: two sums run over pairs of words.
struct Sum {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    bool operator==(const Sum& other) const = default;
};

Sum forward(Sum sum, std::string_view bytes, bool big) {
    for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        sum.first += word(bytes, at, big) + sum.second;
        sum.second += word(bytes, at + 4, big) + sum.first;
    }
    return sum;
}

// The sums before `bytes` were run, from those after: each step undone.
Sum backward(Sum sum, std::string_view bytes, bool big) {
    for (std::size_t at = bytes.size(); at >= 8; at -= 8) {
        const std::uint32_t second = sum.second - word(bytes, at - 4, big) - sum.first;
        sum.first = sum.first - word(bytes, at - 8, big) - second;
        sum.second = second;
    }
    return sum;
}

Sum stored(std::string_view bytes, std::size_t at) {
    return {bigEndian32(bytes, at), bigEndian32(bytes, at + 4)};
}

// A checksum to run a frame's on from.
struct Seed {
    Sum sum;
    // It runs on from the header or from a frame that reads: the frame's
    // salts need not be the log's.
    bool chained = false;
    // Computed through the frame before, which did not read as it was: that
    // one reads should this one.
    bool vouches = false;
    // Known to be as written: the stored checksum of a frame that reads, or
    // of a header that reads.
    bool sound = false;
};

struct Reading {
    std::vector<bool> reads;
    std::vector<std::uint32_t> page;
    std::vector<std::uint32_t> commit;
    // Read as it is, from the frame before's stored checksum, with the log's
    // salts: as SQLite reads it.
    std::vector<bool> plain;
    std::size_t read = 0;
    // The salts of the log's frames.
    std::string_view salts;
};

}  // namespace

WriteAheadLog::WriteAheadLog(std::string bytes, std::uint32_t pageSize, UnreadBytes unread)
    : bytes_(std::move(bytes)), pageSize_(pageSize), unread_(std::move(unread)) {
    read();
}

std::optional<std::string_view> WriteAheadLog::page(std::uint32_t number) const {
    const auto found = latest_.find(number);
    for (const Range& range : unreadable_) {
        if (number >= range.from && number < range.to &&
            (found == latest_.end() || range.frame > found->second.frame)) {
            return std::string_view();
        }
    }
    if (found == latest_.end()) {
        return std::nullopt;
    }
    if (!found->second.page) {
        return std::string_view();
    }
    return std::string_view(bytes_).substr(*found->second.page, pageSize_);
}

std::vector<std::string_view> WriteAheadLog::unverified() const {
    std::vector<std::string_view> pages;
    for (const std::size_t at : unverified_) {
        pages.push_back(std::string_view(bytes_).substr(at, pageSize_));
    }
    return pages;
}

std::uint32_t WriteAheadLog::highestPage() const {
    std::uint32_t highest = latest_.empty() ? 0 : latest_.rbegin()->first;
    for (const Range& range : unreadable_) {
        highest = std::max(highest, range.to - 1);
    }
    return highest;
}

void WriteAheadLog::read() {
    if (bytes_.empty()) {
        whole_ = true;  // no log at all: SQLite makes a new one
        return;
    }
    if (bytes_.size() < kHeader || pageSize_ == 0) {
        endUnread_ = true;
        return;
    }
    const std::string_view all(bytes_);
    const std::size_t frameSize = kFrameHeader + pageSize_;
    const std::size_t frames = (all.size() - kHeader) / frameSize;
    const std::uint32_t magic = bigEndian32(all, 0);
    const bool magicReads = magic == kMagicLittle || magic == kMagicBig;
    const Sum headerStored = stored(all, 24);
    const auto frameAt = [&](std::size_t i) { return kHeader + i * frameSize; };
    const auto salts = [&](std::size_t at) { return all.substr(at, 8); };

    // The frames as they read with the checksums' words in one byte order.
    bool headerReads = false;
    const auto readFrames = [&](bool big) {
        Reading reading;
        reading.reads.assign(frames, false);
        reading.page.assign(frames, 0);
        reading.commit.assign(frames, 0);
        reading.plain.assign(frames, false);
        const Sum headerSum = forward({}, all.substr(0, 24), big);
        const bool reads = !unread_.within(0, kHeader) && magicReads &&
                           (magic == kMagicBig) == big && bigEndian32(all, 4) == kVersion &&
                           bigEndian32(all, 8) == pageSize_ && headerSum == headerStored;
        headerReads = headerReads || reads;
        // The header's salts, unless its checksum says they may be damaged
        // and the first frame (run on from the header) carries others.
        std::string_view logSalts = salts(16);
        std::vector<Seed> seeds = {{headerStored, true, false, reads}};
        if (!(headerSum == headerStored)) {
            seeds.push_back({headerSum, true, false, false});
        }
        for (std::size_t i = 0; i < frames; ++i) {
            const std::size_t at = frameAt(i);
            const std::string_view head = all.substr(at, 8);
            const std::string_view data = all.substr(at + kFrameHeader, pageSize_);
            // The header's words as the checksum takes them, and as numbers.
            const std::uint32_t page = word(all, at, big);
            const std::uint32_t commit = word(all, at + 4, big);
            const auto number = [big](std::uint32_t value) {
                return big ? value : __builtin_bswap32(value);
            };
            const Sum mine = stored(all, at + 16);
            // The sums after the frame's two header words, from its checksum.
            const Sum afterHead = backward(mine, data, big);
            if (unread_.within(at, at + frameSize)) {
                // Not all of it came from the disk: the next runs on from its
                // stored checksum alone, where that came.
                seeds.clear();
                if (!unread_.within(at + 16, at + kFrameHeader)) {
                    seeds.push_back({mine, false, false, false});
                }
                reading.page[i] = number(page);
                reading.commit[i] = number(commit);
                continue;
            }
            // As it is from any seed; else with one header word put right,
            // from a seed known sound only (a damaged seed would put a word
            // "right" as well).
            std::optional<Seed> by;
            for (const bool mend : {false, true}) {
                for (const Seed& seed : seeds) {
                    if ((!seed.chained && salts(at + 8) != logSalts) || (mend && !seed.sound) ||
                        by) {
                        continue;
                    }
                    // The two header words the checksum asks for, given the
                    // seed: one of them as it is checks the other.
                    const std::uint32_t wantPage =
                        afterHead.first - seed.sum.first - seed.sum.second;
                    const std::uint32_t wantCommit =
                        afterHead.second - seed.sum.second - afterHead.first;
                    const bool asItIs = wantPage == page && wantCommit == commit;
                    if (mend ? !(wantCommit == commit && wantPage != 0) && !(wantPage == page)
                             : !asItIs) {
                        continue;
                    }
                    reading.plain[i] =
                        asItIs && !seed.vouches && salts(at + 8) == logSalts && reads;
                    reading.page[i] = number(wantPage);
                    reading.commit[i] = number(wantCommit);
                    by = seed;
                }
            }
            // The first frame's salts are the log's where the header's may
            // be damaged.
            if (i == 0 && by && !reads) {
                logSalts = salts(at + 8);
            }
            if (by) {
                reading.reads[i] = true;
                if (by->vouches) {
                    reading.reads[i - 1] = true;
                }
                seeds = {{mine, true, false, true}};
                continue;
            }
            std::vector<Seed> next = {{mine, false, false, false}};
            for (const Seed& seed : seeds) {
                if (!seed.vouches) {
                    next.push_back({forward(forward(seed.sum, head, big), data, big), seed.chained,
                                    true, false});
                }
            }
            seeds = std::move(next);
            reading.page[i] = number(page);
            reading.commit[i] = number(commit);
        }
        reading.read =
            static_cast<std::size_t>(std::count(reading.reads.begin(), reading.reads.end(), true));
        reading.salts = logSalts;
        return reading;
    };
    // A damaged magic number leaves the byte order to the frames.
    Reading reading = readFrames(magic == kMagicBig);
    if (!magicReads) {
        Reading other = readFrames(true);
        if (other.read > reading.read) {
            reading = std::move(other);
        }
    }

    std::optional<std::size_t> end;
    std::optional<std::size_t> committed;
    for (std::size_t i = 0; i < frames; ++i) {
        if (reading.reads[i]) {
            end = i;
            if (reading.commit[i] != 0) {
                committed = i;
            }
        }
    }
    const bool allPlain =
        std::all_of(reading.plain.begin(), reading.plain.begin() + (end ? *end + 1 : 0),
                    [](bool plain) { return plain; });
    // Past the end, only whole frames of an earlier use of the log: salts of
    // its own.
    const bool cut = (all.size() - kHeader) % frameSize != 0;
    bool restAnother = !cut;
    for (std::size_t i = end ? *end + 1 : 0; restAnother && i < frames; ++i) {
        restAnother = salts(frameAt(i) + 8) != salts(16);
    }
    // Past the last commit, a frame of this log that does not read may have
    // been a commit.
    // A header that did not read tells no frame of the log from another.
    endUnread_ = cut || unread_.within(0, kHeader);
    for (std::size_t i = committed ? *committed + 1 : 0; !endUnread_ && i < frames; ++i) {
        endUnread_ = !reading.reads[i] && (salts(frameAt(i) + 8) == reading.salts ||
                                           unread_.within(frameAt(i) + 8, frameAt(i) + 16));
    }
    whole_ =
        headerReads && allPlain && restAnother && (!end || committed == end) && unread_.empty();
    // This log's frames after its last commit, the latest of each page (none
    // with bytes the disk did not give).
    std::map<std::uint32_t, std::size_t> tail;
    for (std::size_t i = committed ? *committed + 1 : 0; i < frames; ++i) {
        if ((reading.reads[i] || salts(frameAt(i) + 8) == reading.salts) &&
            !unread_.within(frameAt(i), frameAt(i) + frameSize)) {
            tail[reading.page[i]] = frameAt(i) + kFrameHeader;
        }
    }
    for (const auto& [page, at] : tail) {
        unverified_.push_back(at);
    }
    if (!committed) {
        return;
    }
    pages_ = reading.commit[*committed];

    // The page of the next frame that reads, from each frame on.
    std::vector<std::optional<std::uint32_t>> next(*committed + 2);
    for (std::size_t i = *committed + 1; i-- > 0;) {
        next[i] = reading.reads[i] ? std::optional(reading.page[i]) : next[i + 1];
    }
    std::uint32_t before = 0;  // the page of the frame before in its transaction
    std::vector<std::size_t> lost;
    for (std::size_t i = 0; i <= *committed; ++i) {
        if (reading.reads[i]) {
            latest_[reading.page[i]] = {i, frameAt(i) + kFrameHeader};
            before = reading.commit[i] != 0 ? 0 : reading.page[i];
            continue;
        }
        ++framesLost_;
        lost.push_back(i);
        // Its page lies above the one before in its transaction; below the
        // next frame's, unless it was its transaction's last (a commit).
        const std::uint32_t after = next[i + 1] ? *next[i + 1] : *pages_ + 1;
        const std::uint32_t page = reading.page[i];
        if (page > before && page <= *pages_ && (reading.commit[i] != 0 || page < after)) {
            latest_[page] = {i, std::nullopt};
        } else if (before < *pages_) {
            // Not to be believed: any page above the one before.
            unreadable_.push_back({before + 1, *pages_ + 1, i});
        }
        before = 0;  // it may have ended its transaction
    }
    for (const std::size_t i : lost) {
        const auto later = latest_.find(reading.page[i]);
        if (later == latest_.end() || later->second.frame <= i) {
            unverified_.push_back(frameAt(i) + kFrameHeader);
        }
    }
    // A log of many such frames costs each page's look-up no more: their
    // pages taken together, from the last of them on.
    if (unreadable_.size() > kMostRanges) {
        Range together = unreadable_.front();
        for (const Range& range : unreadable_) {
            together = {std::min(together.from, range.from), std::max(together.to, range.to),
                        range.frame};
        }
        unreadable_ = {together};
    }
}
