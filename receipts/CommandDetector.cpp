/*
 * Identifies a receipt line's encoding by matching its start against 32 fixed prefixes, 19 Orvel
 * and 13 FiscalNet, held in a character trie. The constructor inserts each prefix once; check then
 * walks the line character by character and stops at the first node carrying a value. No prefix in
 * the table ends inside another, so the first value met is the only possible match on that path.
 */
#include "receipts/CommandDetector.h"

#include "receipts/eTipCodare.h"

#include <array>

namespace {

// One table row: the literal start of a line and the encoding it marks.
struct Prefix {
    std::string_view text;
    eTipCodare kind;
};

// The FiscalNet templates are taken literally, underscores included: a file
// that fills them in is not a FiscalNet file we understand.
constexpr std::array<Prefix, 32> kPrefixes{{
    {"S^", OrvelEncoding},
    {"DP^", OrvelEncoding},
    {"DV^", OrvelEncoding},
    {"MP^", OrvelEncoding},
    {"MV^", OrvelEncoding},
    {"ST^", OrvelEncoding},
    {"TL^", OrvelEncoding},
    {"VS^", OrvelEncoding},
    {"P^", OrvelEncoding},
    {"I^", OrvelEncoding},
    {"O^", OrvelEncoding},
    {"CF^", OrvelEncoding},
    {"X^", OrvelEncoding},
    {"Z^", OrvelEncoding},
    {"VB^", OrvelEncoding},
    {"DS^", OrvelEncoding},
    {"CB^", OrvelEncoding},
    {"MD^", OrvelEncoding},
    {"POS^", OrvelEncoding},
    {"S,1,______,_,__;", FiscalNetEncoding},
    {"C,1,______,_,__;", FiscalNetEncoding},
    {"K,1,______,_,__;", FiscalNetEncoding},
    {"L,1,______,_,__;", FiscalNetEncoding},
    {"P,1,______,_,__;", FiscalNetEncoding},
    {"T,1,______,_,__;", FiscalNetEncoding},
    {"I,1,______,_,__;", FiscalNetEncoding},
    {"A,1,______,_,__;", FiscalNetEncoding},
    {"Z,1,______,_,__;", FiscalNetEncoding},
    {"H,1,______,_,__;", FiscalNetEncoding},
    {"F,1,______,_,__;", FiscalNetEncoding},
    {"84,", FiscalNetEncoding},
    {"54,", FiscalNetEncoding},
}};

}  // namespace

CommandDetector::CommandDetector() {
    for (const Prefix& prefix : kPrefixes) {
        // Insertion order does not matter, because no two rows end at the same node.
        insert(prefix.text, prefix.kind);
    }
}

void CommandDetector::insert(std::string_view prefix, int value) {
    // The root stands for the empty prefix, which never identifies a line.
    if (prefix.empty()) {
        return;
    }
    TrieNode* node = &root_;
    for (char c : prefix) {
        // operator[] adds an empty slot the first time a character is seen, and it is filled just
        // below. Shared starts such as "S^" and "S,1,..." reuse the same 'S' node.
        std::unique_ptr<TrieNode>& child = node->children[c];
        if (!child) {
            child = std::make_unique<TrieNode>();
        }
        node = child.get();
    }
    // Inserting the same prefix again overwrites the earlier value.
    node->value = value;
}

int CommandDetector::check(std::string_view line) const {
    const TrieNode* node = &root_;
    for (char c : line) {
        auto it = node->children.find(c);
        if (it == node->children.end()) {
            // A character with no child ends the search: the line matches no prefix.
            return 0;
        }
        node = it->second.get();
        // 0 marks a node that ends no prefix, so a prefix inserted with value 0 could never be
        // reported.
        if (node->value != 0) {
            return node->value;
        }
    }
    // The line ran out before any prefix was complete, as with "S" alone or an empty line.
    return 0;
}
