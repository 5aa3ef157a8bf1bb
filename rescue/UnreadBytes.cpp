/*
 * Keeps unread byte ranges as start-to-end pairs, merged on each add so that none touch; within()
 * and pieces() walk that map.
 */
#include "rescue/UnreadBytes.h"

#include <algorithm>
#include <iterator>

void UnreadBytes::add(std::uint64_t from, std::uint64_t to) {
    if (from >= to) {
        return;
    }
    // Taken together with every range it touches.
    auto at = ranges_.upper_bound(from);
    // Steps back to a range ending at or past from: with 10..20 held, adding 20..30 leaves one
    // range, 10..30.
    if (at != ranges_.begin() && std::prev(at)->second >= from) {
        --at;
    }
    while (at != ranges_.end() && at->first <= to) {
        from = std::min(from, at->first);
        to = std::max(to, at->second);
        at = ranges_.erase(at);
    }
    ranges_.emplace(from, to);
}

bool UnreadBytes::within(std::uint64_t from, std::uint64_t to) const {
    const auto after = ranges_.lower_bound(to);
    // Only the last range starting before to can overlap from..to.
    return after != ranges_.begin() && std::prev(after)->second > from && from < to;
}

std::uint64_t UnreadBytes::pieces(std::uint64_t first, std::uint64_t size) const {
    std::uint64_t count = 0;
    bool head = false;
    std::uint64_t next = 0;  // the first piece not counted yet
    for (const auto& [from, to] : ranges_) {
        head = head || from < first;
        if (to <= first) {
            continue;
        }
        // Starting at next keeps a piece that two ranges share from being counted twice.
        const std::uint64_t low = std::max((std::max(from, first) - first) / size, next);
        const std::uint64_t high = (to - 1 - first) / size;
        if (high >= low) {
            count += high - low + 1;
            next = high + 1;
        }
    }
    return count + (head ? 1 : 0);
}
