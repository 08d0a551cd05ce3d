#include "book/book_pgn.h"

void start_pgn_tokens(PgnTokens& tokens, const char* text, long length) {
    tokens.text = text;
    tokens.length = length;
    tokens.place = 0;
    tokens.token[0] = 0;
    tokens.too_long = false;
}

const char* next_pgn_token(PgnTokens& t) {
    int n = 0;
    // A run of control or high bytes alone is no token: go on to the next word. A loop, not a
    // call per run, so a line of many such runs needs no stack in proportion.
    while (n == 0) {
        while (t.place < t.length && t.text[t.place] == ' ') t.place++;
        if (t.place >= t.length) return nullptr;
        t.too_long = false;
        char c = t.text[t.place];
        if (c == '{' || c == '}' || c == '(' || c == ')') {
            t.token[n++] = c;
            t.place++;
            break;
        }
        for (; t.place < t.length; t.place++) {
            const unsigned char u = static_cast<unsigned char>(t.text[t.place]);
            if (u == ' ' || u == '{' || u == '}' || u == '(' || u == ')') break;
            if (u < 32 || u >= 128) continue;
            if (n < PGN_TOKEN_SIZE - 1) t.token[n++] = char(u);
            else t.too_long = true;
        }
    }
    t.token[n] = 0;
    return t.token;
}
