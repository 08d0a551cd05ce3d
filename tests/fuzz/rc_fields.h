// The parameter file "vesk.rc" read by its format alone, for the vesk_rc target's oracle:
// what a file's lines say is read here, never by the engine's reader nor its number parser.
// The format:
// - Lines end at "\n", "\r\n" or a lone "\r", and a byte-order mark at the start is passed
//   over (file_lines). Only the first 254 characters of a line count, and of those only
//   what comes before a NUL byte.
// - An empty line, or one that starts with '#', says nothing.
// - A line that holds "SyzygyPath" anywhere sets SyzygyPath; else one that holds "VeskBook"
//   sets the book. The value is the first run of characters after the name that are none
//   of the separators: blank, ',', '=' and '"'.
// - Any other line is a key line: its first word, split at blanks, ',' and '=' (a tab is
//   part of a word), is the key, the next two its values ("" when missing); words past the
//   third say nothing.
// - A key that names a piece-square table takes the next eight lines whatever they hold
//   (comments, empty lines and keys alike), as many as the file has: the ranks from the
//   eighth down, each split at blanks only into the values of files a to h; a word past the
//   eighth says nothing, and a line of fewer words leaves the rest of its rank as it was.
// - A value is a number: an optional sign and the digits that follow, up to the first other
//   character ("12abc" is 12; without digits, "abc" or "", 0). Beyond a 16-bit word
//   (-32768 to 32767) it is no number.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_files.h"

namespace fuzz {

constexpr size_t RC_LINE_CHARS = 254;

// The tables, in this order: piece types pawn (1) to king (6), the opening before the ending.
inline constexpr const char* rc_table_keys[12] = {
    "PST_pawn_op",  "PST_pawn_en",  "PST_knight_op", "PST_knight_en", "PST_bishop_op", "PST_bishop_en",
    "PST_rook_op",  "PST_rook_en",  "PST_queen_op",  "PST_queen_en",  "PST_king_op",   "PST_king_en"};
inline int rc_table_piece(int table) { return table / 2 + 1; }
inline int rc_table_phase(int table) { return table % 2; }

struct RcNumber {
    bool is_number;  // false: beyond a 16-bit word
    int value;
};

inline RcNumber rc_number(const std::string& word) {
    size_t i = 0;
    long long sign = 1;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) sign = word[i++] == '-' ? -1 : 1;
    long long magnitude = 0;
    for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; i++) {
        magnitude = magnitude * 10 + (word[i] - '0');
        if (magnitude > 1000000) magnitude = 1000000;  // past every word; no overflow however long
    }
    const long long value = sign * magnitude;
    if (value < -32768 || value > 32767) return {false, 0};
    return {true, int(value)};
}

enum class RcKind { key, text, table };

// One line of the file that says something, with the ranks a table key takes.
struct RcLine {
    RcKind kind = RcKind::key;
    std::string key;        // key and table: the key word; text: "SyzygyPath" or "VeskBook"
    std::string values[2];  // key: the two words after the key
    std::string text;       // text: its value, "" when there is none
    bool separated = true;  // text: the name is followed by a separator or the line's end
    int table = -1;         // table: its index in rc_table_keys
    std::vector<std::vector<std::string>> ranks;  // table: the words of each line taken, at most 8
};

namespace rc_detail {

inline bool is_separator(char c) { return c == ' ' || c == ',' || c == '=' || c == '"'; }

// Words split at blanks, ',' and '='.
inline std::vector<std::string> key_words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (char c : line + ' ') {
        if (c == ' ' || c == ',' || c == '=') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

inline RcLine text_line(const std::string& line, size_t at, const char* name) {
    RcLine r;
    r.kind = RcKind::text;
    r.key = name;
    size_t i = at + r.key.size();
    r.separated = i == line.size() || is_separator(line[i]);
    while (i < line.size() && is_separator(line[i])) i++;
    while (i < line.size() && !is_separator(line[i])) r.text += line[i++];
    return r;
}

}  // namespace rc_detail

// The lines of a file as the format reads them, in order.
inline std::vector<RcLine> rc_lines(const uint8_t* data, size_t size) {
    std::vector<std::string> lines = file_lines(data, size);
    for (std::string& line : lines) {
        if (line.size() > RC_LINE_CHARS) line.resize(RC_LINE_CHARS);
        const size_t nul = line.find('\0');
        if (nul != std::string::npos) line.resize(nul);
    }
    std::vector<RcLine> read;
    for (size_t n = 0; n < lines.size(); n++) {
        const std::string& line = lines[n];
        if (line.empty() || line[0] == '#') continue;
        if (const size_t at = line.find("SyzygyPath"); at != std::string::npos) {
            read.push_back(rc_detail::text_line(line, at, "SyzygyPath"));
            continue;
        }
        if (const size_t at = line.find("VeskBook"); at != std::string::npos) {
            read.push_back(rc_detail::text_line(line, at, "VeskBook"));
            continue;
        }
        const std::vector<std::string> words = rc_detail::key_words(line);
        RcLine r;
        r.key = words.empty() ? "" : words[0];
        for (int v = 0; v < 2; v++) r.values[v] = words.size() > size_t(v + 1) ? words[size_t(v + 1)] : "";
        for (int t = 0; t < 12; t++)
            if (r.key == rc_table_keys[t]) {
                r.kind = RcKind::table;
                r.table = t;
            }
        if (r.kind == RcKind::table)
            for (int k = 0; k < 8 && n + 1 < lines.size(); k++) {
                std::vector<std::string> rank = words_of(lines[++n]);
                if (rank.size() > 8) rank.resize(8);
                r.ranks.push_back(rank);
            }
        read.push_back(r);
    }
    return read;
}

// A word of the file as a message shows it: control bytes and DEL as '?'.
inline std::string rc_shown(const std::string& word) {
    std::string shown = word;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) == 127) c = '?';
    return shown;
}

}  // namespace fuzz
