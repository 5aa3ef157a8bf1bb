#include "rescue/DatabasePages.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <utility>

namespace {

// The b-tree pages, by their first byte.
constexpr unsigned char kIndexInterior = 0x02;
constexpr unsigned char kTableInterior = 0x05;
constexpr unsigned char kIndexLeaf = 0x0A;
constexpr unsigned char kTableLeaf = 0x0D;

std::uint64_t bigEndian(std::string_view bytes, std::size_t at, int size) {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

// SQLite's variable-length integer at `at`; false when it runs past `end`.
bool varint(std::string_view bytes, std::size_t& at, std::size_t end, std::uint64_t& value) {
    value = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= end) {
            return false;
        }
        const auto byte = static_cast<unsigned char>(bytes[at++]);
        if (i == 8) {
            value = (value << 8) | byte;
            return true;
        }
        value = (value << 7) | (byte & 0x7F);
        if ((byte & 0x80) == 0) {
            return true;
        }
    }
    return true;
}

// A record: its header of serial types, then the values, each read to the
// last byte; anything left over or missing is no record.
bool decodeRecord(std::string_view record, std::vector<DatabasePages::Value>& values) {
    using Type = DatabasePages::Value::Type;
    std::size_t at = 0;
    std::uint64_t headerSize = 0;
    if (!varint(record, at, record.size(), headerSize) || headerSize < at ||
        headerSize > record.size()) {
        return false;
    }
    std::size_t data = static_cast<std::size_t>(headerSize);
    while (at < headerSize) {
        std::uint64_t serial = 0;
        if (!varint(record, at, static_cast<std::size_t>(headerSize), serial)) {
            return false;
        }
        DatabasePages::Value value;
        static constexpr int kIntegerSizes[] = {0, 1, 2, 3, 4, 6, 8};
        std::uint64_t size = 0;
        if (serial >= 1 && serial <= 6) {
            size = static_cast<std::uint64_t>(kIntegerSizes[serial]);
        } else if (serial == 7) {
            size = 8;
        } else if (serial == 10 || serial == 11) {
            return false;
        } else if (serial >= 12) {
            size = (serial - 12) / 2;
        }
        if (size > record.size() - data) {
            return false;
        }
        if (serial >= 1 && serial <= 6) {
            const int bytes = kIntegerSizes[serial];
            std::uint64_t raw = bigEndian(record, data, bytes);
            // Sign-extended from its width.
            if (bytes < 8 && (raw >> (bytes * 8 - 1)) != 0) {
                raw |= ~std::uint64_t{0} << (bytes * 8);
            }
            value.type = Type::Integer;
            value.integer = static_cast<std::int64_t>(raw);
        } else if (serial == 7) {
            const std::uint64_t raw = bigEndian(record, data, 8);
            value.type = Type::Real;
            std::memcpy(&value.real, &raw, sizeof raw);
        } else if (serial == 8 || serial == 9) {
            value.type = Type::Integer;
            value.integer = serial == 9 ? 1 : 0;
        } else if (serial >= 12) {
            value.type = serial % 2 == 0 ? Type::Blob : Type::Text;
            value.bytes = std::string(record.substr(data, static_cast<std::size_t>(size)));
        }
        data += static_cast<std::size_t>(size);
        values.push_back(std::move(value));
    }
    return at == headerSize && data == record.size();
}

}  // namespace

bool DatabasePages::Value::operator==(const Value& other) const {
    return type == other.type && integer == other.integer &&
           (type != Type::Real || real == other.real) && bytes == other.bytes;
}

std::optional<DatabasePages> DatabasePages::open(const std::filesystem::path& file,
                                                 std::string& error) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    std::string bytes(in ? static_cast<std::size_t>(in.tellg()) : 0, '\0');
    in.seekg(0);
    if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        error = "cannot be read";
        return std::nullopt;
    }
    if (bytes.size() < 100 || std::memcmp(bytes.data(), "SQLite format 3", 16) != 0) {
        error = "is no SQLite database";
        return std::nullopt;
    }
    std::uint32_t pageSize = static_cast<std::uint32_t>(bigEndian(bytes, 16, 2));
    if (pageSize == 1) {
        pageSize = 65536;
    }
    const auto reserved = static_cast<unsigned char>(bytes[20]);
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0 ||
        pageSize - reserved < 480) {
        error = "has a damaged header (its page size cannot be read)";
        return std::nullopt;
    }
    return DatabasePages(std::move(bytes), pageSize, pageSize - reserved);
}

DatabasePages::DatabasePages(std::string bytes, std::uint32_t pageSize, std::uint32_t usable)
    : bytes_(std::move(bytes)),
      pageSize_(pageSize),
      usable_(usable),
      pages_(static_cast<std::uint32_t>(bytes_.size() / pageSize)),
      reached_(std::size_t{pages_} + 1),
      triedAsTable_(std::size_t{pages_} + 1),
      triedAsIndex_(std::size_t{pages_} + 1),
      readAsOverflow_(std::size_t{pages_} + 1) {}

void DatabasePages::readWith(WriteAheadLog log) {
    if (log.pages()) {
        // No more pages than the file and the log hold between them.
        const auto inFile = static_cast<std::uint32_t>(bytes_.size() / pageSize_);
        pages_ = std::min(*log.pages(), std::max(inFile, log.highestPage()));
    }
    log_ = std::move(log);
    zeros_.assign(pageSize_, '\0');
    for (std::vector<bool>* marks : {&reached_, &triedAsTable_, &triedAsIndex_, &readAsOverflow_}) {
        marks->assign(std::size_t{pages_} + 1, false);
    }
}

std::string_view DatabasePages::page(std::uint32_t number) {
    if (number == 0 || number > pages_) {
        return {};
    }
    ++pagesRead_;
    const std::optional<std::string_view> logged =
        log_ ? log_->page(number) : std::optional<std::string_view>();
    if (logged) {
        return (logged->empty() ? std::string_view(zeros_) : *logged).substr(0, usable_);
    }
    if (std::size_t{number} * pageSize_ > bytes_.size()) {
        return std::string_view(zeros_).substr(0, usable_);
    }
    return std::string_view(bytes_).substr(std::size_t{number - 1} * pageSize_, usable_);
}

DatabasePages::Tree DatabasePages::table(std::uint32_t root) {
    Tree tree;
    walk(root, true, tree);
    return tree;
}

DatabasePages::Tree DatabasePages::index(std::uint32_t root) {
    Tree tree;
    walk(root, false, tree);
    return tree;
}

void DatabasePages::walk(std::uint32_t root, bool isTable, Tree& tree) {
    // Depth first, in the tree's order, without the call stack: a crafted
    // file may chain every page below the one before it.
    std::vector<std::uint32_t> pending = {root};
    std::vector<bool>& tried = isTable ? triedAsTable_ : triedAsIndex_;
    while (!pending.empty()) {
        const std::uint32_t number = pending.back();
        pending.pop_back();
        // A page met twice is in a loop, or is claimed by two parents.
        if (number == 0 || number > pages_ || tried[number] || reached_[number]) {
            tree.whole = false;
            continue;
        }
        tried[number] = true;
        const std::string_view bytes = page(number);
        const auto type = static_cast<unsigned char>(bytes[number == 1 ? 100 : 0]);
        const bool known = isTable ? (type == kTableLeaf || type == kTableInterior)
                                   : (type == kIndexLeaf || type == kIndexInterior);
        if (!known) {
            tree.whole = false;
            continue;
        }
        reached_[number] = true;
        std::vector<std::uint32_t> children;
        if (!cells(number, bytes, isTable, tree.rows, &children)) {
            tree.whole = false;
        }
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
}

bool DatabasePages::cells(std::uint32_t number, std::string_view bytes, bool isTable,
                          std::vector<Row>& rows, std::vector<std::uint32_t>* children) {
    const std::size_t header = number == 1 ? 100 : 0;
    const auto type = static_cast<unsigned char>(bytes[header]);
    const bool interior = type == kTableInterior || type == kIndexInterior;
    const std::size_t pointers = header + (interior ? 12 : 8);
    const auto count = static_cast<std::size_t>(bigEndian(bytes, header + 3, 2));
    if (pointers + 2 * count > bytes.size()) {
        return false;
    }
    bool whole = true;
    for (std::size_t i = 0; i < count; ++i) {
        // Each cell on its own: one that does not read loses itself alone.
        std::size_t at = static_cast<std::size_t>(bigEndian(bytes, pointers + 2 * i, 2));
        if (at < pointers + 2 * count || at >= bytes.size()) {
            whole = false;
            continue;
        }
        if (interior) {
            if (at + 4 > bytes.size()) {
                whole = false;
                continue;
            }
            if (children != nullptr) {
                children->push_back(static_cast<std::uint32_t>(bigEndian(bytes, at, 4)));
            }
            at += 4;
        }
        std::uint64_t first = 0;
        if (!varint(bytes, at, bytes.size(), first)) {
            whole = false;
            continue;
        }
        if (isTable && interior) {
            continue;  // a rowid that divides the children, no row
        }
        Row row;
        std::uint64_t size = first;
        if (isTable) {
            std::uint64_t rowid = 0;
            if (!varint(bytes, at, bytes.size(), rowid)) {
                whole = false;
                continue;
            }
            row.rowid = static_cast<std::int64_t>(rowid);
        }
        const std::optional<std::string> record = payload(bytes, at, size, isTable);
        if (!record || !decodeRecord(*record, row.values)) {
            whole = false;
            continue;
        }
        rows.push_back(std::move(row));
    }
    if (interior && children != nullptr) {
        children->push_back(static_cast<std::uint32_t>(bigEndian(bytes, header + 8, 4)));
    }
    return whole;
}

std::optional<std::string> DatabasePages::payload(std::string_view page, std::size_t at,
                                                  std::uint64_t size, bool isTable) {
    const std::uint64_t usable = usable_;
    const std::uint64_t most = isTable ? usable - 35 : (usable - 12) * 64 / 255 - 23;
    const std::uint64_t least = (usable - 12) * 32 / 255 - 23;
    std::uint64_t local = size;
    if (size > most) {
        const std::uint64_t spill = least + (size - least) % (usable - 4);
        local = spill <= most ? spill : least;
    }
    const bool overflows = local < size;
    if (size > std::uint64_t{pages_} * usable || at + local + (overflows ? 4 : 0) > page.size()) {
        return std::nullopt;
    }
    std::string bytes(page.substr(at, static_cast<std::size_t>(local)));
    if (!overflows) {
        return bytes;
    }
    auto next =
        static_cast<std::uint32_t>(bigEndian(page, at + static_cast<std::size_t>(local), 4));
    while (bytes.size() < size) {
        // A page is read as an overflow page once: a chain that loops, or
        // that runs into another's, ends there.
        if (next == 0 || next > pages_ || readAsOverflow_[next] || reached_[next]) {
            return std::nullopt;
        }
        readAsOverflow_[next] = true;
        const std::string_view overflow = this->page(next);
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(size - bytes.size(), usable - 4));
        bytes.append(overflow.substr(4, take));
        next = static_cast<std::uint32_t>(bigEndian(overflow, 0, 4));
    }
    return bytes;
}

void DatabasePages::markFree() {
    const std::string_view first = page(1);
    auto trunk = static_cast<std::uint32_t>(bigEndian(first, 32, 4));
    while (trunk != 0 && trunk <= pages_ && !reached_[trunk]) {
        reached_[trunk] = true;
        const std::string_view bytes = page(trunk);
        const auto leaves = static_cast<std::size_t>(bigEndian(bytes, 4, 4));
        for (std::size_t i = 0; i < leaves && 8 + 4 * i + 4 <= bytes.size(); ++i) {
            const auto leaf = static_cast<std::uint32_t>(bigEndian(bytes, 8 + 4 * i, 4));
            if (leaf <= pages_) {
                reached_[leaf] = true;
            }
        }
        trunk = static_cast<std::uint32_t>(bigEndian(bytes, 0, 4));
    }
}

std::vector<DatabasePages::Orphan> DatabasePages::orphans() {
    if (pages_ == 0) {
        return {};
    }
    markFree();
    std::vector<Orphan> found;
    for (std::uint32_t number = 2; number <= pages_; ++number) {
        if (reached_[number] || triedAsTable_[number]) {
            continue;
        }
        const std::string_view bytes = page(number);
        if (static_cast<unsigned char>(bytes[0]) != kTableLeaf) {
            continue;
        }
        triedAsTable_[number] = true;
        Orphan orphan{number, {}};
        cells(number, bytes, true, orphan.rows, nullptr);
        if (!orphan.rows.empty()) {
            found.push_back(std::move(orphan));
        }
    }
    return found;
}
