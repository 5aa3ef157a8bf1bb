#pragma once

#include <memory>
#include <string_view>
#include <unordered_map>

// Recognises the encoding of a receipt line by its first characters: a trie of
// every command prefix of the Orvel and FiscalNet encodings. Filled once by the
// constructor and read-only afterwards, so any thread may call check().
class CommandDetector {
  public:
    CommandDetector();

    // Adds one prefix; the node after its last character takes the value.
    void insert(std::string_view prefix, int value);

    // The value of the shortest registered prefix of the line, or 0. The line
    // is matched from its very first character.
    int check(std::string_view line) const;

  private:
    struct TrieNode {
        std::unordered_map<char, std::unique_ptr<TrieNode>> children;
        int value = 0;
    };

    TrieNode root_;
};
