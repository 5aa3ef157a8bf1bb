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

// The bytes of a payload of `size` bytes kept on its b-tree page, the rest
// on overflow pages.
std::uint64_t localSize(std::uint64_t size, std::uint64_t usable, bool isTable) {
    const std::uint64_t most = isTable ? usable - 35 : (usable - 12) * 64 / 255 - 23;
    const std::uint64_t least = (usable - 12) * 32 / 255 - 23;
    if (size <= most) {
        return size;
    }
    const std::uint64_t spill = least + (size - least) % (usable - 4);
    return spill <= most ? spill : least;
}

// A cell as its page shows it, its payload not read.
struct Cell {
    std::uint32_t child = 0;  // interior pages
    std::uint64_t rowid = 0;  // tables
    std::uint64_t size = 0;   // its payload's bytes (a table's interior cell has none)
    std::size_t at = 0;       // where the payload starts on the page
    std::size_t local = 0;    // bytes of it on the page
    bool overflows = false;   // then the first overflow page's number follows them
};

// The cell at `at` of a page of `usable` bytes; nothing when it runs past
// the page.
std::optional<Cell> cellAt(std::string_view page, std::size_t at, bool isTable, bool interior,
                           std::uint64_t usable) {
    Cell cell;
    if (interior) {
        if (at + 4 > page.size()) {
            return std::nullopt;
        }
        cell.child = static_cast<std::uint32_t>(bigEndian(page, at, 4));
        at += 4;
    }
    std::uint64_t first = 0;
    if (!varint(page, at, page.size(), first)) {
        return std::nullopt;
    }
    if (isTable && interior) {
        cell.rowid = first;  // it divides the children, no row
        return cell;
    }
    cell.size = first;
    if (isTable && !varint(page, at, page.size(), cell.rowid)) {
        return std::nullopt;
    }
    const std::uint64_t local = localSize(cell.size, usable, isTable);
    cell.overflows = local < cell.size;
    if (at + local + (cell.overflows ? 4 : 0) > page.size()) {
        return std::nullopt;
    }
    cell.at = at;
    cell.local = static_cast<std::size_t>(local);
    return cell;
}

// A b-tree page's header, from `header` on (100 on page 1).
struct PageHead {
    bool known = false;
    bool isTable = false;
    bool interior = false;
    std::size_t count = 0;     // cells
    std::size_t pointers = 0;  // where their pointers start
};

PageHead headOf(std::string_view page, std::size_t header) {
    PageHead head;
    if (header + 12 > page.size()) {
        return head;
    }
    const auto type = static_cast<unsigned char>(page[header]);
    head.known = type == kIndexInterior || type == kTableInterior || type == kIndexLeaf ||
                 type == kTableLeaf;
    head.isTable = type == kTableInterior || type == kTableLeaf;
    head.interior = type == kTableInterior || type == kIndexInterior;
    head.count = static_cast<std::size_t>(bigEndian(page, header + 3, 2));
    head.pointers = header + (head.interior ? 12 : 8);
    head.known = head.known && head.pointers + 2 * head.count <= page.size();
    return head;
}

// The page's cells, each where its pointer says; nothing for a pointer out
// of the page.
std::vector<std::optional<Cell>> cellsOf(std::string_view page, const PageHead& head,
                                         std::uint64_t usable) {
    std::vector<std::optional<Cell>> cells;
    for (std::size_t i = 0; i < head.count; ++i) {
        const auto at = static_cast<std::size_t>(bigEndian(page, head.pointers + 2 * i, 2));
        cells.push_back(at < head.pointers + 2 * head.count || at >= page.size()
                            ? std::nullopt
                            : cellAt(page, at, head.isTable, head.interior, usable));
    }
    return cells;
}

// Whether a page of `usable` bytes reads as a page of a b-tree: its header,
// and every cell within the page.
bool readsAsPage(std::string_view page, std::size_t header, std::uint64_t usable) {
    const PageHead head = headOf(page, header);
    if (!head.known) {
        return false;
    }
    const std::vector<std::optional<Cell>> cells = cellsOf(page, head, usable);
    return std::all_of(cells.begin(), cells.end(),
                       [](const std::optional<Cell>& cell) { return cell.has_value(); });
}

// The values a record holds, from its header alone; nothing when the header
// is not all in `local`.
std::optional<std::size_t> valuesIn(std::string_view local) {
    std::size_t at = 0;
    std::uint64_t headerSize = 0;
    if (!varint(local, at, local.size(), headerSize) || headerSize > local.size()) {
        return std::nullopt;
    }
    std::size_t values = 0;
    for (std::uint64_t serial = 0; at < headerSize; ++values) {
        if (!varint(local, at, static_cast<std::size_t>(headerSize), serial)) {
            return std::nullopt;
        }
    }
    return values;
}

// Whether a page's rows are of a tree whose rows hold `columns` values:
// one row that does is enough (the others may be damaged); a page none of
// whose rows read tells nothing.
enum class Shape { Empty, Fits, Foreign };

Shape shapeOf(std::string_view page, const PageHead& head, std::uint64_t usable,
              std::size_t columns) {
    if (columns == 0 || (head.isTable && head.interior)) {
        return Shape::Empty;  // no rows to tell by
    }
    Shape shape = Shape::Empty;
    for (const std::optional<Cell>& cell : cellsOf(page, head, usable)) {
        const std::optional<std::size_t> values =
            cell ? valuesIn(page.substr(cell->at, cell->local)) : std::nullopt;
        if (values == columns) {
            return Shape::Fits;
        }
        shape = values ? Shape::Foreign : shape;
    }
    return shape;
}

// SQLite's order of two values: null, then numbers, then text, then blobs,
// text and blobs by their bytes (the BINARY collation).
int compareValues(const DatabasePages::Value& a, const DatabasePages::Value& b) {
    using Type = DatabasePages::Value::Type;
    const auto rank = [](Type type) {
        return type == Type::Null                            ? 0
               : type == Type::Integer || type == Type::Real ? 1
               : type == Type::Text                          ? 2
                                                             : 3;
    };
    if (rank(a.type) != rank(b.type)) {
        return rank(a.type) < rank(b.type) ? -1 : 1;
    }
    if (a.type == Type::Integer && b.type == Type::Integer) {
        return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
    }
    if (rank(a.type) == 1) {
        const double x = a.type == Type::Real ? a.real : static_cast<double>(a.integer);
        const double y = b.type == Type::Real ? b.real : static_cast<double>(b.integer);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    const int bytes = a.bytes.compare(b.bytes);
    return bytes < 0 ? -1 : bytes > 0 ? 1 : 0;
}

}  // namespace

int DatabasePages::compareKeys(const std::vector<Value>& a, const std::vector<Value>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (const int order = compareValues(a[i], b[i]); order != 0) {
            return order;
        }
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool DatabasePages::Value::operator==(const Value& other) const {
    return type == other.type && integer == other.integer &&
           (type != Type::Real || real == other.real) && bytes == other.bytes;
}

std::optional<DatabasePages> DatabasePages::open(const std::filesystem::path& file,
                                                 std::string& error, UnreadBytes unread) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    std::string bytes(in ? static_cast<std::size_t>(in.tellg()) : 0, '\0');
    in.seekg(0);
    if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        error = "cannot be read";
        return std::nullopt;
    }
    // Its first bytes name the format; they are a field of the header as
    // any other: a page that reads tells more.
    if (bytes.size() < 100) {
        error = "is no SQLite database";
        return std::nullopt;
    }
    // The header's page size and reserved bytes are believed only where the
    // pages read as pages under them: one changed bit there would cost every
    // row. Each page size, with the header's reserved bytes and with none (the
    // library keeps none), is tried on every page; the one under which most
    // pages read wins, the header's on a tie.
    std::uint32_t said = static_cast<std::uint32_t>(bigEndian(bytes, 16, 2));
    said = said == 1 ? 65536 : said;
    const auto saidReserved = static_cast<unsigned char>(bytes[20]);
    std::uint32_t pageSize = 0;
    std::uint32_t usable = 0;
    std::size_t best = 0;
    for (std::uint32_t size = 512; size <= 65536; size *= 2) {
        for (const std::uint32_t reserved : {std::uint32_t{saidReserved}, std::uint32_t{0}}) {
            if (size - reserved < 480) {
                continue;
            }
            std::size_t read = 0;
            for (std::size_t at = 0; at + size <= bytes.size(); at += size) {
                const std::string_view page = std::string_view(bytes).substr(at, size - reserved);
                read += !unread.within(at, at + size) &&
                                readsAsPage(page, at == 0 ? 100 : 0, size - reserved)
                            ? 1
                            : 0;
            }
            const bool header = size == said && reserved == saidReserved;
            if (read > best || (read == best && read > 0 && header)) {
                best = read;
                pageSize = size;
                usable = size - reserved;
            }
        }
    }
    if (best == 0) {
        error = "is no SQLite database";
        return std::nullopt;
    }
    return DatabasePages(std::move(bytes), pageSize, usable, std::move(unread));
}

DatabasePages::DatabasePages(std::string bytes, std::uint32_t pageSize, std::uint32_t usable,
                             UnreadBytes unread)
    : bytes_(std::move(bytes)),
      unread_(std::move(unread)),
      zeros_(pageSize, '\0'),
      pageSize_(pageSize),
      usable_(usable),
      pages_(static_cast<std::uint32_t>(bytes_.size() / pageSize)),
      reached_(std::size_t{pages_} + 1),
      triedAsTable_(std::size_t{pages_} + 1),
      triedAsIndex_(std::size_t{pages_} + 1),
      readAsOverflow_(std::size_t{pages_} + 1),
      version_(std::size_t{pages_} + 1),
      older_(std::size_t{pages_} + 1) {}

bool DatabasePages::firstPageReads() const {
    return bytes_.size() >= pageSize_ && !unread_.within(0, pageSize_) &&
           readsAsPage(std::string_view(bytes_).substr(0, usable_), 100, usable_);
}

void DatabasePages::readWith(WriteAheadLog log) {
    if (log.pages()) {
        // No more pages than the file and the log hold between them.
        const auto inFile = static_cast<std::uint32_t>(bytes_.size() / pageSize_);
        pages_ = std::min(*log.pages(), std::max(inFile, log.highestPage()));
    }
    log_ = std::move(log);
    zeros_.assign(pageSize_, '\0');
    for (std::vector<bool>* marks :
         {&reached_, &triedAsTable_, &triedAsIndex_, &readAsOverflow_, &older_}) {
        marks->assign(std::size_t{pages_} + 1, false);
    }
    version_.assign(std::size_t{pages_} + 1, 0);
}

std::string_view DatabasePages::page(std::uint32_t number) {
    if (number == 0 || number > pages_) {
        return {};
    }
    ++pagesRead_;
    const WriteAheadLog::Page logged = log_ ? log_->page(number) : WriteAheadLog::Page();
    version_[number] = logged.version;
    older_[number] = logged.older;
    payloadOlder_ = payloadOlder_ || logged.older;
    if (logged.bytes) {
        return logged.bytes->substr(0, usable_);
    }
    if (std::size_t{number} * pageSize_ > bytes_.size() ||
        unread_.within(std::uint64_t{number - 1} * pageSize_, std::uint64_t{number} * pageSize_)) {
        return std::string_view(zeros_).substr(0, usable_);
    }
    return std::string_view(bytes_).substr(std::size_t{number - 1} * pageSize_, usable_);
}

DatabasePages::Tree DatabasePages::table(std::uint32_t root, std::size_t columns) {
    Tree tree;
    walk(root, true, columns, tree);
    return tree;
}

DatabasePages::Tree DatabasePages::index(std::uint32_t root, std::size_t columns) {
    Tree tree;
    walk(root, false, columns, tree);
    return tree;
}

void DatabasePages::walk(std::uint32_t root, bool isTable, std::size_t columns, Tree& tree) {
    // Depth first, in the tree's order, without the call stack: a crafted
    // file may chain every page below the one before it.
    struct Pending {
        std::uint32_t page;
        Bound low;
        Bound high;
    };
    std::vector<Pending> pending = {{root, {}, {}}};
    std::vector<bool>& tried = isTable ? triedAsTable_ : triedAsIndex_;
    // Pages taken, and those whose rows are another tree's: they are left
    // for the tree they belong to (or to orphans()).
    std::vector<std::uint32_t> taken;
    std::vector<bool> foreign(std::size_t{pages_} + 1);
    bool anyForeign = false;
    bool fits = false;
    while (!pending.empty()) {
        const Pending next = std::move(pending.back());
        pending.pop_back();
        const std::uint32_t number = next.page;
        // A page named that is not there, or not of this tree: the rows it
        // held are missing.
        const auto unread = [&] {
            tree.whole = false;
            if (isTable) {
                tree.unread.emplace_back(next.low, next.high);
            }
        };
        if (number == 0 || number > pages_) {
            unread();
            continue;
        }
        // A page met twice is in a loop, or is claimed by two parents.
        if (tried[number] || reached_[number] || foreign[number]) {
            tree.whole = false;
            continue;
        }
        const std::string_view bytes = page(number);
        const std::size_t header = number == 1 ? 100 : 0;
        const PageHead head = headOf(bytes, header);
        // An older version of it: rows added since are missing.
        tree.whole = tree.whole && !older_[number];
        if (!head.known || head.isTable != isTable) {
            tried[number] = true;
            unread();
            continue;
        }
        const Shape shape = shapeOf(bytes, head, usable_, columns);
        if (shape == Shape::Foreign) {
            foreign[number] = true;
            anyForeign = true;
            unread();
            continue;
        }
        fits = fits || shape == Shape::Fits;
        tried[number] = true;
        reached_[number] = true;
        std::vector<std::uint32_t> children;
        std::vector<Bound> dividers;
        const std::size_t first = tree.rows.size();
        const bool whole = cells(number, bytes, isTable, tree.rows, &children, &dividers);
        if (!isTable && !keepInOrder(tree.rows, first, next.low, next.high)) {
            tree.whole = false;
            if (tree.rows.size() == first) {
                // Another tree's page: none of it is this index's.
                reached_[number] = false;
                continue;
            }
        }
        taken.push_back(number);
        tree.whole = tree.whole && whole;
        for (std::size_t i = children.size(); i-- > 0;) {
            pending.push_back({children[i], i == 0 ? next.low : dividers[i - 1],
                               i < dividers.size() ? dividers[i] : next.high});
        }
    }
    if (anyForeign && !fits) {
        // A root that leads only to another tree's rows is not this tree's:
        // nothing of it is believed, and its pages stay free for their own.
        for (const std::uint32_t number : taken) {
            tried[number] = false;
            reached_[number] = false;
        }
        tree.rows.clear();
        tree.unread.clear();
        tree.whole = false;
    }
}

bool DatabasePages::keepInOrder(std::vector<Row>& rows, std::size_t first, const Bound& low,
                                const Bound& high) {
    const auto within = [&](const std::vector<Value>& key) {
        return (!low.known || compareKeys(low.key, key) < 0) &&
               (!high.known || compareKeys(key, high.key) < 0);
    };
    // The longest run of keys in order (not next to each other): the page's
    // own, each damaged key (or a few) left out, not the page with it.
    std::vector<std::size_t> tails;  // the least last key of a run of each length
    std::vector<std::size_t> before(rows.size(), rows.size());
    for (std::size_t i = first; i < rows.size(); ++i) {
        if (!within(rows[i].values)) {
            continue;
        }
        const auto at =
            std::lower_bound(tails.begin(), tails.end(), i, [&](std::size_t held, std::size_t key) {
                return compareKeys(rows[held].values, rows[key].values) < 0;
            });
        before[i] = at == tails.begin() ? rows.size() : *(at - 1);
        if (at == tails.end()) {
            tails.push_back(i);
        } else {
            *at = i;
        }
    }
    const std::size_t count = rows.size() - first;
    std::vector<bool> keep(rows.size(), false);
    for (std::size_t i = tails.empty() ? rows.size() : tails.back(); i != rows.size();
         i = before[i]) {
        keep[i] = true;
    }
    std::size_t kept = first;
    for (std::size_t i = first; i < rows.size(); ++i) {
        if (keep[i]) {
            if (kept != i) {
                rows[kept] = std::move(rows[i]);
            }
            ++kept;
        }
    }
    rows.resize(kept);
    return kept - first == count;
}
bool DatabasePages::cells(std::uint32_t number, std::string_view bytes, bool isTable,
                          std::vector<Row>& rows, std::vector<std::uint32_t>* children,
                          std::vector<Bound>* dividers) {
    const PageHead head = headOf(bytes, number == 1 ? 100 : 0);
    if (!head.known) {
        return false;
    }
    bool whole = true;
    for (const std::optional<Cell>& cell : cellsOf(bytes, head, usable_)) {
        // Each cell on its own: one that does not read loses itself alone.
        if (!cell) {
            whole = false;
            continue;
        }
        const bool hasChild = head.interior && children != nullptr;
        if (hasChild) {
            children->push_back(cell->child);
        }
        // The key between this cell's child and the next, once read.
        Bound divider;
        const auto divide = [&] {
            if (hasChild && dividers != nullptr) {
                dividers->push_back(divider);
            }
        };
        if (isTable && head.interior) {
            // A rowid that divides the children, no row.
            divider.known = true;
            divider.rowid = static_cast<std::int64_t>(cell->rowid);
            divide();
            continue;
        }
        Row row;
        row.rowid = static_cast<std::int64_t>(cell->rowid);
        payloadOlder_ = false;
        const std::optional<std::string> record = payload(bytes, cell->at, cell->local, cell->size);
        if (number != 0) {
            row.version = version_[number];
            row.older = older_[number] || payloadOlder_;
        }
        if (!record || !decodeRecord(*record, row.values)) {
            whole = false;
            divide();
            continue;
        }
        if (head.interior) {
            divider.known = true;
            divider.key = row.values;
        }
        divide();
        rows.push_back(std::move(row));
    }
    if (head.interior && children != nullptr) {
        children->push_back(static_cast<std::uint32_t>(bigEndian(bytes, head.pointers - 4, 4)));
    }
    return whole;
}

std::vector<DatabasePages::Row> DatabasePages::leafRows(std::string_view bytes, std::size_t columns,
                                                        bool isTable) {
    std::vector<Row> rows;
    bytes = bytes.substr(0, usable_);
    const PageHead head = headOf(bytes, 0);
    if (head.known && head.isTable == isTable && !head.interior) {
        cells(0, bytes, isTable, rows, nullptr);
    } else {
        // Its header and cell pointers lost: a cell kept on the page whole
        // (no overflow) is its payload's size (a table's: and its rowid) and
        // a record of exactly that size.
        for (std::size_t at = 0; at < bytes.size();) {
            const std::optional<Cell> cell = cellAt(bytes, at, isTable, false, usable_);
            Row row;
            if (cell && !cell->overflows && cell->local > 0 &&
                decodeRecord(bytes.substr(cell->at, cell->local), row.values) &&
                row.values.size() == columns) {
                row.rowid = static_cast<std::int64_t>(cell->rowid);
                rows.push_back(std::move(row));
                at = cell->at + cell->local;
            } else {
                ++at;
            }
        }
    }
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](const Row& row) { return row.values.size() != columns; }),
               rows.end());
    return rows;
}

std::optional<std::string> DatabasePages::payload(std::string_view page, std::size_t at,
                                                  std::size_t local, std::uint64_t size) {
    const std::uint64_t usable = usable_;
    if (size > std::uint64_t{pages_} * usable) {
        return std::nullopt;
    }
    std::string bytes(page.substr(at, local));
    if (local == size) {
        return bytes;
    }
    auto next = static_cast<std::uint32_t>(bigEndian(page, at + local, 4));
    while (bytes.size() < size) {
        // A page is read as an overflow page once: a chain that loops, or
        // that runs into another's, ends there.
        if (next == 0 || next > pages_ || readAsOverflow_[next] || reached_[next]) {
            return std::nullopt;
        }
        readAsOverflow_[next] = true;
        const std::string_view overflow = this->page(next);
        if (overflow.find_first_not_of('\0') == std::string_view::npos) {
            return std::nullopt;  // zeroed: what it held is gone
        }
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(size - bytes.size(), usable - 4));
        bytes.append(overflow.substr(4, take));
        next = static_cast<std::uint32_t>(bigEndian(overflow, 0, 4));
    }
    // The last page points to none: one that goes on belongs to another chain.
    if (next != 0) {
        return std::nullopt;
    }
    return bytes;
}

void DatabasePages::markFree() {
    const std::string_view first = page(1);
    auto trunk = static_cast<std::uint32_t>(bigEndian(first, 32, 4));
    while (trunk != 0 && trunk <= pages_ && !reached_[trunk]) {
        const std::string_view bytes = page(trunk);
        // A damaged pointer may lead to a page of a tree (whose first byte
        // no trunk of a record's size has): its rows are no free pages.
        if (readsAsPage(bytes, 0, usable_)) {
            break;
        }
        reached_[trunk] = true;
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
        if (reached_[number]) {
            continue;
        }
        const std::string_view bytes = page(number);
        const PageHead head = headOf(bytes, 0);
        // An index's interior page holds rows of it too; a table's, none.
        std::vector<bool>& tried = head.isTable ? triedAsTable_ : triedAsIndex_;
        if (!head.known || (head.isTable && head.interior) || tried[number]) {
            continue;
        }
        tried[number] = true;
        Orphan orphan{number, head.isTable, {}};
        cells(number, bytes, head.isTable, orphan.rows, nullptr);
        if (!orphan.rows.empty()) {
            found.push_back(std::move(orphan));
        }
    }
    return found;
}

std::vector<DatabasePages::Root> DatabasePages::roots() {
    std::vector<Root> found;
    if (pages_ == 0) {
        return found;
    }
    markFree();
    // Every page an interior page that reads names as a child.
    std::vector<bool> named(std::size_t{pages_} + 1);
    const auto name = [&](std::uint64_t child) {
        if (child <= pages_) {
            named[static_cast<std::size_t>(child)] = true;
        }
    };
    for (std::uint32_t number = 1; number <= pages_; ++number) {
        const std::string_view bytes = page(number);
        const PageHead head = headOf(bytes, number == 1 ? 100 : 0);
        if (!head.known || !head.interior) {
            continue;
        }
        for (const std::optional<Cell>& cell : cellsOf(bytes, head, usable_)) {
            if (cell) {
                name(cell->child);
            }
        }
        name(bigEndian(bytes, head.pointers - 4, 4));
    }
    // Down the first children to a row that reads; each page once, whatever
    // the pointers say.
    std::vector<bool> descended(std::size_t{pages_} + 1);
    for (std::uint32_t number = 2; number <= pages_; ++number) {
        if (named[number] || reached_[number]) {
            continue;
        }
        const PageHead head = headOf(page(number), 0);
        if (!head.known) {
            continue;
        }
        Root root{number, head.isTable, 0, !head.interior && head.count == 0};
        for (std::uint32_t at = number; at != 0 && at <= pages_ && !descended[at];) {
            descended[at] = true;
            const std::string_view bytes = page(at);
            const PageHead below = headOf(bytes, 0);
            if (!below.known || below.isTable != head.isTable) {
                break;
            }
            std::uint32_t next = 0;
            for (const std::optional<Cell>& cell : cellsOf(bytes, below, usable_)) {
                if (cell && below.isTable && below.interior) {
                    next = next != 0 ? next : cell->child;
                } else if (cell) {
                    root.values = valuesIn(bytes.substr(cell->at, cell->local)).value_or(0);
                    if (root.values != 0) {
                        break;
                    }
                }
            }
            if (root.values != 0 || !below.isTable || !below.interior) {
                break;
            }
            at = next != 0 ? next
                           : static_cast<std::uint32_t>(bigEndian(bytes, below.pointers - 4, 4));
        }
        found.push_back(root);
    }
    return found;
}
