#include "book/book_pgn.h"

void start_pgn_tokens(PgnTokens& tokens, const char* text, long length) {
    tokens.text = text;
    tokens.length = length;
    tokens.place = 0;
    tokens.token[0] = 0;
    tokens.too_long = false;
}

const char* next_pgn_token(PgnTokens& t) {
    while (t.place < t.length && t.text[t.place] == ' ') t.place++;
    if (t.place >= t.length) return nullptr;
    int n = 0;
    t.too_long = false;
    char c = t.text[t.place];
    if (c == '{' || c == '}' || c == '(' || c == ')') {
        t.token[n++] = c;
        t.place++;
    } else {
        for (; t.place < t.length; t.place++) {
            const unsigned char u = static_cast<unsigned char>(t.text[t.place]);
            if (u == ' ' || u == '{' || u == '}' || u == '(' || u == ')') break;
            if (u < 32 || u >= 128) continue;
            if (n < PGN_TOKEN_SIZE - 1) t.token[n++] = char(u);
            else t.too_long = true;
        }
    }
    t.token[n] = 0;
    // A run of control characters alone is no token.
    if (n == 0) return next_pgn_token(t);
    return t.token;
}

