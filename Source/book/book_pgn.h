// Reading PGN text: whole lines of a file (however long, up to a bound) and the tokens of a
// line of move text.
#pragma once
#include <cstddef>
#include <cstdio>

constexpr int PGN_TOKEN_SIZE = 256;          // at most 255 characters
constexpr long PGN_LINE_LIMIT = 1L << 20;    // longer lines are not read

// A PGN file a line at a time, each line whole (up to PGN_LINE_LIMIT characters), without
// its end ("\n" or "\r\n"). The line buffer grows with malloc; its owner frees it.
struct PgnReader {
    FILE* file;
    char block[1 << 16];
    size_t block_length = 0, block_place = 0;
    char* line = nullptr;
    long capacity = 0, length = 0;
    bool too_long = false;   // the line was longer than the limit: only its start is held
    bool error = false;
    bool first_line = true;
};

// The next line into line/length (zero-terminated); false at the end of the file.
bool read_pgn_line(PgnReader& reader);

// Tokens of one line of move text: blanks separate them, braces and parentheses are
// tokens of their own, control characters and bytes of 128 and more are left out.
struct PgnTokens {
    const char* text;
    long length;
    long place;
    char token[PGN_TOKEN_SIZE];
    bool too_long;  // the last token had more than 255 characters (and was cut)
};
void start_pgn_tokens(PgnTokens& tokens, const char* text, long length);
// The next token, or null at the end of the line.
const char* next_pgn_token(PgnTokens& tokens);
