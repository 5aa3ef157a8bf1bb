#include "rescue/WriteAheadLog.h"

#include <algorithm>
#include <cstring>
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
// The log's index (SQLite's wal-index, `-shm`): two copies of its header,
// then the page number of each frame, in blocks of 32 KiB; the first block
// holds fewer, after the headers. In the writer's byte order.
constexpr std::size_t kIndexHeader = 48;
constexpr std::size_t kIndexFrames = 136;
constexpr std::size_t kIndexBlock = 32768;
constexpr std::size_t kBlockFrames = 4096;
constexpr std::size_t kFirstBlockFrames = kBlockFrames - kIndexFrames / 4;
constexpr std::uint32_t kIndexVersion = 3007000;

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

WriteAheadLog::WriteAheadLog(std::string bytes, std::uint32_t pageSize, UnreadBytes unread,
                             std::string_view index, const UnreadBytes& indexUnread,
                             std::string_view database)
    : bytes_(std::move(bytes)), pageSize_(pageSize), unread_(std::move(unread)) {
    read(index, indexUnread, database);
}

WriteAheadLog::Page WriteAheadLog::page(std::uint32_t number) const {
    Page page;
    // The frame of the version that reads, if the log holds one.
    std::optional<std::size_t> frame;
    const auto found = versions_.find(number);
    if (found != versions_.end()) {
        const auto reads = std::find_if(found->second.rbegin(), found->second.rend(),
                                        [](const Version& version) { return version.page; });
        if (reads != found->second.rend()) {
            frame = reads->frame;
            page.bytes = std::string_view(bytes_).substr(*reads->page, pageSize_);
            page.version = reads->frame + 1;
        }
        page.older = !found->second.back().page;
    }
    for (const Range& range : unknown_) {
        page.older = page.older || (number >= range.from && number < range.to &&
                                    (!frame || range.frame > *frame));
    }
    return page;
}

std::vector<std::string_view> WriteAheadLog::pagesAt(
    const std::vector<std::size_t>& offsets) const {
    std::vector<std::string_view> pages;
    for (const std::size_t at : offsets) {
        pages.push_back(std::string_view(bytes_).substr(at, pageSize_));
    }
    return pages;
}

std::vector<std::string_view> WriteAheadLog::unverified() const {
    return pagesAt(unverified_);
}

std::vector<std::string_view> WriteAheadLog::lost() const {
    return pagesAt(lost_);
}

std::uint32_t WriteAheadLog::highestPage() const {
    std::uint32_t highest = versions_.empty() ? 0 : versions_.rbegin()->first;
    for (const Range& range : unknown_) {
        highest = std::max(highest, range.to - 1);
    }
    return highest;
}

std::optional<std::uint32_t> WriteAheadLog::likeliest(const Range& range,
                                                      std::string_view database) const {
    const std::size_t at = kHeader + range.frame * (kFrameHeader + pageSize_) + kFrameHeader;
    const std::string_view all(bytes_);
    const std::string_view lost = all.substr(at, pageSize_);
    // The bytes of it that read and hold something (zeros match any page's
    // room left).
    std::vector<std::size_t> held;
    for (std::size_t i = 0; i < lost.size(); ++i) {
        if (lost[i] != '\0' && !unread_.within(at + i, at + i + 1)) {
            held.push_back(i);
        }
    }
    // Too few to tell a page by.
    if (held.size() < 256) {
        return std::nullopt;
    }
    std::vector<std::size_t> sample;
    for (std::size_t i = 0; i < held.size(); i += held.size() / 128) {
        sample.push_back(held[i]);
    }
    std::optional<std::uint32_t> best;
    std::size_t most = 0;
    std::size_t second = 0;
    for (std::uint32_t page = range.from; page < range.to; ++page) {
        // Its versions nearest before and after the frame.
        std::vector<std::string_view> near;
        if (std::size_t{page} * pageSize_ <= database.size()) {
            near.push_back(database.substr(std::size_t{page - 1} * pageSize_, pageSize_));
        }
        const auto logged = versions_.find(page);
        if (logged != versions_.end()) {
            std::optional<std::size_t> before;
            std::optional<std::size_t> after;
            for (const Version& version : logged->second) {
                if (version.page && version.frame < range.frame) {
                    before = version.page;
                } else if (version.page && !after) {
                    after = version.page;
                }
            }
            for (const std::optional<std::size_t>& version : {before, after}) {
                if (version) {
                    near.push_back(all.substr(*version, pageSize_));
                }
            }
        }
        // A few of its bytes first, all of them only for a page that may
        // be it or come near: each page costs little in a large record.
        std::size_t alike = 0;
        for (const std::string_view bytes : near) {
            const auto same = [&](std::size_t i) { return bytes[i] == lost[i]; };
            const std::size_t sampled = std::count_if(sample.begin(), sample.end(), same);
            alike = std::max(alike, sampled * 10 < sample.size() * 3
                                        ? sampled * held.size() / sample.size()
                                        : static_cast<std::size_t>(
                                              std::count_if(held.begin(), held.end(), same)));
        }
        if (alike > most) {
            second = most;
            most = alike;
            best = page;
        } else {
            second = std::max(second, alike);
        }
    }
    if (!best || most * 10 < held.size() * 9 || second * 2 > most) {
        return std::nullopt;
    }
    return best;
}

WriteAheadLog::Indexed WriteAheadLog::indexed(std::string_view index, const UnreadBytes& unread,
                                              std::string_view salts,
                                              const std::vector<bool>& reads,
                                              const std::vector<std::uint32_t>& pages) {
    Indexed given;
    given.pages.resize(reads.size());
    const auto native = [&](std::size_t at) {
        std::uint32_t value = 0;
        std::memcpy(&value, index.data() + at, sizeof value);
        return value;
    };
    // Of this log, whole, and not written to while the writer was stopped
    // (both copies of its header alike).
    if (index.size() < kIndexFrames || unread.within(0, kIndexFrames) ||
        index.substr(0, kIndexHeader) != index.substr(kIndexHeader, kIndexHeader) ||
        native(0) != kIndexVersion || index[12] != 1 || index.substr(32, 8) != salts) {
        return given;
    }
    const std::size_t frames = native(16);
    if (frames > reads.size()) {
        return given;  // more than the log holds: not of this log as it is
    }
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t at = i < kFirstBlockFrames
                                   ? kIndexFrames + 4 * i
                                   : kIndexBlock * (1 + (i - kFirstBlockFrames) / kBlockFrames) +
                                         4 * ((i - kFirstBlockFrames) % kBlockFrames);
        if (at + 4 > index.size() || unread.within(at, at + 4)) {
            continue;
        }
        given.pages[i] = native(at);
        // One frame that reads told otherwise: the index is not this log's.
        if (reads[i] && *given.pages[i] != pages[i]) {
            return Indexed{std::vector<std::optional<std::uint32_t>>(reads.size()), 0, 0};
        }
    }
    given.committed = frames;
    given.size = native(20);
    return given;
}

void WriteAheadLog::read(std::string_view indexBytes, const UnreadBytes& indexUnread,
                         std::string_view database) {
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
        // Salts the disk did not give: those of the first frame whose salts
        // it gave. That frame is of the log's last use; or that use has
        // fewer frames, whose salts did not read either, and it is of the
        // use before, whose frames the database file holds already (SQLite
        // begins the log anew only once all of them are in the file).
        for (std::size_t i = 0; unread_.within(16, 24) && i < frames; ++i) {
            if (!unread_.within(frameAt(i) + 8, frameAt(i) + 16)) {
                logSalts = salts(frameAt(i) + 8);
                break;
            }
        }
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
    // The log's index tells what was committed as far as it goes.
    const Indexed index =
        indexed(indexBytes, indexUnread, reading.salts, reading.reads, reading.page);
    std::optional<std::uint32_t> size =
        committed ? std::optional(reading.commit[*committed]) : std::nullopt;
    if (index.committed != 0 && (!committed || index.committed - 1 > *committed) &&
        index.size != 0) {
        committed = index.committed - 1;
        size = index.size;
    }
    // Past the last commit, a frame of this log that does not read may have
    // been a commit; not one past a frame of an earlier use of the log (this
    // log's frames all lie before those).
    // Salts that did not read tell no frame of the log from another.
    endUnread_ = cut || (unread_.within(16, 24) && reading.salts.data() == all.data() + 16);
    for (std::size_t i = committed ? *committed + 1 : 0; !endUnread_ && i < frames; ++i) {
        const std::size_t at = frameAt(i) + 8;
        if (!reading.reads[i] && !unread_.within(at, at + 8) && salts(at) != reading.salts) {
            break;
        }
        endUnread_ = !reading.reads[i];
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
    pages_ = size;

    // The page of the next frame that reads, from each frame on.
    std::vector<std::optional<std::uint32_t>> next(*committed + 2);
    for (std::size_t i = *committed + 1; i-- > 0;) {
        next[i] = reading.reads[i] ? std::optional(reading.page[i]) : next[i + 1];
    }
    std::uint32_t before = 0;  // the page of the frame before in its transaction
    // The frames that did not read, and the page each wrote where known.
    std::vector<std::pair<std::size_t, std::optional<std::uint32_t>>> lost;
    for (std::size_t i = 0; i <= *committed; ++i) {
        if (reading.reads[i]) {
            versions_[reading.page[i]].push_back({i, frameAt(i) + kFrameHeader});
            before = reading.commit[i] != 0 ? 0 : reading.page[i];
            continue;
        }
        ++framesLost_;
        firstLost_ = firstLost_ != 0 ? firstLost_ : i + 1;
        // Its page lies above the one before in its transaction; below the
        // next frame's, unless it was its transaction's last (a commit).
        const std::uint32_t after = next[i + 1] ? *next[i + 1] : *pages_ + 1;
        std::optional<std::uint32_t> page = index.pages[i];
        if (!page && reading.page[i] > before && reading.page[i] <= *pages_ &&
            (reading.commit[i] != 0 || reading.page[i] < after)) {
            page = reading.page[i];
        }
        if (page && (*page == 0 || *page > *pages_)) {
            page.reset();
        }
        if (page) {
            versions_[*page].push_back({i, std::nullopt});
        } else if (before < *pages_) {
            // Not known: any page above the one before may be its.
            unknown_.push_back({before + 1, *pages_ + 1, i});
        }
        lost.emplace_back(i, page);
        before = 0;  // it may have ended its transaction
    }
    // A frame whose page is not known is told by the bytes of it that read:
    // a page's cells lie at its end and stay where they are while cells are
    // added, so they are the bytes of the page's versions before and after
    // it. One page only, far likelier than any other.
    // Each costs a look at every page: a few only.
    std::vector<Range> unknown;
    for (const Range& range : unknown_) {
        const std::optional<std::uint32_t> page =
            unknown_.size() <= kMostRanges ? likeliest(range, database) : std::nullopt;
        if (!page) {
            unknown.push_back(range);
            continue;
        }
        std::vector<Version>& versions = versions_[*page];
        versions.insert(
            std::find_if(versions.begin(), versions.end(),
                         [&](const Version& version) { return version.frame > range.frame; }),
            Version{range.frame, std::nullopt});
        std::find_if(lost.begin(), lost.end(), [&](const auto& frame) {
            return frame.first == range.frame;
        })->second = page;
    }
    unknown_ = std::move(unknown);
    // Of each page, the last version told apart.
    for (const auto& [i, page] : lost) {
        if (!page || versions_.at(*page).back().frame == i) {
            lost_.push_back(frameAt(i) + kFrameHeader);
        }
    }
    // A log of many such frames costs each page's look-up no more: their
    // pages taken together, from the last of them on.
    if (unknown_.size() > kMostRanges) {
        Range together = unknown_.front();
        for (const Range& range : unknown_) {
            together = {std::min(together.from, range.from), std::max(together.to, range.to),
                        range.frame};
        }
        unknown_ = {together};
    }
}
