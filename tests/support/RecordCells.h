#pragma once

// The rows of a record of printed files edited in place, as damage leaves
// them: a cell of a table leaf found by bytes its row holds, its rowid or its
// values changed (the record's length kept), or its overflow chain turned
// into a loop. Nothing may have the database open with changes in its log.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace receipt_test {

struct RecordValue {
    std::uint64_t serial = 0;  // SQLite's serial type
    std::string bytes;
};

class RecordCell {
  public:
    // The cell of a table leaf whose row holds `needle` (unique in the file).
    RecordCell(const std::filesystem::path& database, const std::string& needle)
        : database_(database) {
        std::ifstream in(database, std::ios::binary);
        file_.assign(std::istreambuf_iterator<char>(in), {});
        pageSize_ =
            (static_cast<unsigned char>(file_[16]) << 8) | static_cast<unsigned char>(file_[17]);
        const std::size_t found = file_.find(needle);
        EXPECT_NE(found, std::string::npos);
        EXPECT_EQ(file_.find(needle, found + 1), std::string::npos) << "the bytes are not unique";
        page_ = found / pageSize_ * pageSize_;
        EXPECT_EQ(file_[page_], '\x0D') << "no table leaf";
        const std::size_t count = big(page_ + 3, 2);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = page_ + big(page_ + 8 + 2 * i, 2);
            if (at <= found && at > cell_) {
                cell_ = at;
            }
        }
        std::size_t at = cell_;
        payload_ = varint(at);
        rowidAt_ = at;
        rowid_ = varint(at);
        recordAt_ = at;
    }

    std::int64_t rowid() const { return static_cast<std::int64_t>(rowid_); }

    // Its rowid made another of as many bytes.
    void setRowid(std::uint64_t rowid) {
        std::size_t at = rowidAt_;
        const std::string old = file_.substr(at, recordAt_ - at);
        const std::string made = varintOf(rowid);
        ASSERT_EQ(made.size(), old.size());
        file_.replace(at, made.size(), made);
        save();
    }

    // Its values edited; the digest (the sixth value, after the id's null,
    // a blob) grows or shrinks so that the record keeps its length on the
    // page. The row must not overflow.
    void editValues(const std::function<void(std::vector<RecordValue>&)>& edit) {
        std::vector<RecordValue> values = decode();
        const std::size_t length = encode(values).size();
        edit(values);
        std::string made = encode(values);
        auto& digest = values.at(5);
        const auto wanted = static_cast<std::int64_t>(digest.bytes.size()) +
                            static_cast<std::int64_t>(length) -
                            static_cast<std::int64_t>(made.size());
        ASSERT_GE(wanted, 0);
        digest.bytes.resize(static_cast<std::size_t>(wanted), 'x');
        digest.serial = 12 + 2 * digest.bytes.size();
        made = encode(values);
        ASSERT_EQ(made.size(), length);
        file_.replace(recordAt_, made.size(), made);
        save();
    }

    // The first overflow page of its row made to point to itself.
    void loopOverflow() {
        const std::uint64_t usable = pageSize_;
        const std::uint64_t most = usable - 35;
        ASSERT_GT(payload_, most) << "the row does not overflow";
        const std::uint64_t least = (usable - 12) * 32 / 255 - 23;
        const std::uint64_t spill = least + (payload_ - least) % (usable - 4);
        const std::uint64_t local = spill <= most ? spill : least;
        const std::size_t first = big(recordAt_ + local, 4);
        const std::size_t overflow = (first - 1) * pageSize_;
        ASSERT_NE(big(overflow, 4), 0u) << "a chain of one page cannot loop";
        for (int i = 0; i < 4; ++i) {
            file_[overflow + static_cast<std::size_t>(i)] =
                static_cast<char>(first >> (24 - 8 * i));
        }
        save();
    }

  private:
    std::size_t big(std::size_t at, int size) const {
        std::size_t value = 0;
        for (int i = 0; i < size; ++i) {
            value =
                (value << 8) | static_cast<unsigned char>(file_[at + static_cast<std::size_t>(i)]);
        }
        return value;
    }
    std::uint64_t varint(std::size_t& at) const {
        std::uint64_t value = 0;
        for (int i = 0; i < 9; ++i) {
            const auto byte = static_cast<unsigned char>(file_[at++]);
            if (i == 8) {
                return (value << 8) | byte;
            }
            value = (value << 7) | (byte & 0x7F);
            if ((byte & 0x80) == 0) {
                break;
            }
        }
        return value;
    }
    static std::string varintOf(std::uint64_t value) {
        std::string out(1, static_cast<char>(value & 0x7F));
        for (value >>= 7; value != 0; value >>= 7) {
            out.insert(out.begin(), static_cast<char>(0x80 | (value & 0x7F)));
        }
        return out;
    }
    static std::size_t sizeOf(std::uint64_t serial) {
        static constexpr std::size_t kIntegers[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
        return serial < 10 ? kIntegers[serial] : static_cast<std::size_t>((serial - 12) / 2);
    }
    std::vector<RecordValue> decode() const {
        std::size_t at = recordAt_;
        const std::uint64_t header = varint(at);
        std::size_t data = recordAt_ + header;
        std::vector<RecordValue> values;
        while (at < recordAt_ + header) {
            RecordValue value;
            value.serial = varint(at);
            value.bytes = file_.substr(data, sizeOf(value.serial));
            data += value.bytes.size();
            values.push_back(value);
        }
        return values;
    }
    static std::string encode(const std::vector<RecordValue>& values) {
        std::string types;
        std::string data;
        for (const RecordValue& value : values) {
            types += varintOf(value.serial);
            data += value.bytes;
        }
        return varintOf(types.size() + 1) + types + data;
    }
    void save() const {
        std::ofstream out(database_, std::ios::binary | std::ios::trunc);
        out.write(file_.data(), static_cast<std::streamsize>(file_.size()));
        ASSERT_TRUE(out.good());
    }

    std::filesystem::path database_;
    std::string file_;
    std::size_t pageSize_ = 0;
    std::size_t page_ = 0;
    std::size_t cell_ = 0;
    std::uint64_t payload_ = 0;
    std::size_t rowidAt_ = 0;
    std::uint64_t rowid_ = 0;
    std::size_t recordAt_ = 0;
};

}  // namespace receipt_test
