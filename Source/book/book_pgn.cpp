#include "book/book_pgn.h"

#include <cstdlib>
#include <cstring>

bool read_pgn_line(PgnReader& r) {
    r.length = 0;
    r.too_long = false;
    bool any = false;
    for (;;) {
        if (r.block_place == r.block_length) {
            r.block_length = std::fread(r.block, 1, sizeof r.block, r.file);
            r.block_place = 0;
            if (r.block_length == 0) {
                if (std::ferror(r.file)) r.error = true;
                break;
            }
        }
        char c = r.block[r.block_place++];
        any = true;
        if (c == '\n') break;
        if (c == 0) continue;  // a binary file: dropped like any control character
        if (r.length + 1 >= r.capacity) {
            if (r.capacity >= PGN_LINE_LIMIT) {
                r.too_long = true;
                continue;
            }
            long grown = r.capacity == 0 ? 4096 : r.capacity * 2;
            char* bigger = static_cast<char*>(std::realloc(r.line, size_t(grown)));
            if (bigger == nullptr) {
                r.too_long = true;
                continue;
            }
            r.line = bigger;
            r.capacity = grown;
        }
        r.line[r.length++] = c;
    }
    if (!any) return false;
    // files saved on Windows end lines in \r\n
    if (r.length > 0 && r.line[r.length - 1] == '\r') r.length--;
    if (r.line == nullptr) {  // an empty first line: still a line
        r.line = static_cast<char*>(std::malloc(1));
        if (r.line == nullptr) return false;
        r.capacity = 1;
    }
    r.line[r.length] = 0;
    // a UTF-8 byte-order mark before the first tag
    if (r.first_line && r.length >= 3 && std::memcmp(r.line, "\xEF\xBB\xBF", 3) == 0) {
        std::memmove(r.line, r.line + 3, size_t(r.length - 2));
        r.length -= 3;
    }
    r.first_line = false;
    return true;
}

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

