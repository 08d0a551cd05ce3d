// Reading PGN text: the tokens of a line of move text.
#pragma once
#include <cstddef>

constexpr int PGN_TOKEN_SIZE = 256;          // at most 255 characters
// Characters of the longest PGN line read (its end not counted), by "load", "mkbook" and
// the scanner alike; each reports a longer one as too long, with its line number.
constexpr long PGN_LINE_LIMIT = 1L << 20;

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
