/*
 * Reads FEN/EPD text into a scratch position, checks it, and only then copies it into the target
 * record. It also writes positions back out as FEN or as a text board. parse_board places the
 * pieces through put_piece. parse_fen reads the remaining fields and refuses material no game can
 * reach, pawns on the first or last rank, and a side not to move that is in check; it then settles
 * the en-passant square and castling rights and computes the keys. clear_position must run before
 * parsing so that each piece list starts with its end mark.
 */
#include "board/position.h"

#include <cstdio>
#include <cstring>

#include "board/thread_data.h"
#include "board/zobrist.h"
#include "base/output.h"

namespace {

// Each letter's index in its string is the piece type, P = 1 to K = 6. Index 0 is blank, so the
// search starts at index 1 and the letter's offset gives the type.
constexpr const char* piece_letters[2] = {" PNBRQK", " pnbrqk"};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Copies the next blank-separated field: 1 when read, 0 at the end of the text, -1 when it
// is longer than size - 1 characters (longer than any valid field).
int next_field(const char*& p, char* field, int size) {
    while (is_blank(*p)) p++;
    if (*p == 0) return 0;
    int n = 0;
    while (*p != 0 && !is_blank(*p)) {
        // The last slot is kept for the terminator. With size 8, a field of 8 or more characters
        // gives -1, and p is left inside that field.
        if (n == size - 1) return -1;
        field[n++] = *p++;
    }
    field[n] = 0;
    return 1;
}

bool parse_board(Position& s, const char*& p) {
    // Ranks are read from 8 down to 1 and files from a to h; a square is rank * 8 + file, so a1 is
    // 0 and h8 is 63.
    int rank = 7, file = 0;
    for (; *p != 0 && !is_blank(*p); p++) {
        char c = *p;
        if (c >= '1' && c <= '8') {
            file += c - '0';
            if (file > 8) return false;
        } else if (c == '/') {
            // A slash is accepted only after a rank's eight files are filled, and only while a
            // lower rank remains.
            if (file != 8 || rank == 0) return false;
            rank--;
            file = 0;
        } else {
            int colour = -1, type = 0;
            for (int side = 0; side < 2 && colour < 0; side++) {
                const char* hit = std::strchr(piece_letters[side] + 1, c);
                if (hit != nullptr && c != 0) colour = side, type = int(hit - piece_letters[side]);
            }
            // An unknown letter fails, and so does a piece placed when file is already 8, past the
            // h-file.
            if (colour < 0 || file > 7) return false;
            // Capping each kind keeps put_piece inside its piece list, which holds
            // MAX_PIECES_OF_KIND squares plus the end mark.
            if (popcount(s.piece_bb[colour][type]) >= MAX_PIECES_OF_KIND) return false;
            put_piece(s, colour, type, rank * 8 + file);
            file++;
        }
    }
    // The board is complete only when rank 1 was the last rank read and all eight of its files are
    // filled.
    return rank == 0 && file == 8;
}

// The material a game can reach: at most 8 pawns, and every piece beyond the starting set
// stands for a promoted pawn. This also bounds the piece lists and each move list.
bool material_possible(const Position& s, int colour) {
    static const int start_count[7] = {0, 8, 2, 2, 2, 1, 1};
    int pawns = popcount(s.piece_bb[colour][PAWN]);
    int promoted = 0;
    for (int type = KNIGHT; type <= QUEEN; type++) {
        int extra = popcount(s.piece_bb[colour][type]) - start_count[type];
        if (extra > 0) promoted += extra;
    }
    // Example: 6 pawns, 3 knights and 2 queens give 1 + 1 = 2 promoted pieces, within 8 - 6 = 2.
    // With 7 pawns the same pieces fail, since only 1 promotion is allowed.
    return pawns <= 8 && promoted <= 8 - pawns;
}

// Drops each castling right whose king or rook is not on its square; true when one went.
bool drop_unbacked_rights(Position& s) {
    struct Right { int bit, colour, king, rook; };
    // The kings start on e1 (4) and e8 (60), and the rooks on the h and a files of ranks 1 and 8.
    static const Right rights[4] = {{WHITE_SHORT, WHITE, 4, 7}, {WHITE_LONG, WHITE, 4, 0},
                                    {BLACK_SHORT, BLACK, 60, 63}, {BLACK_LONG, BLACK, 60, 56}};
    bool dropped = false;
    for (const Right& r : rights) {
        if (!(s.castling & r.bit)) continue;
        if (s.board[r.king] != piece_code(r.colour, KING) || s.board[r.rook] != piece_code(r.colour, ROOK)) {
            s.castling &= uint8_t(~r.bit);
            dropped = true;
        }
    }
    return dropped;
}

// Keeps the en-passant square only where a double step of the side not to move just ended.
uint8_t checked_ep_square(const Position& s, int ep) {
    if (ep == NO_SQUARE) return NO_SQUARE;
    int us = s.side_to_move, them = us ^ 1;
    // Only a square on the sixth rank, counted from the side to move, can be an en-passant target.
    if (relative_rank(ep, us) != 5) return NO_SQUARE;
    // pawn_square is one push back from ep, where their pawn stopped; origin is one push beyond
    // ep, where it started. ep and origin must both be empty.
    int pawn_square = ep - pawn_push[us], origin = ep + pawn_push[us];
    if (s.board[pawn_square] != piece_code(them, PAWN) || s.board[ep] != 0 || s.board[origin] != 0)
        return NO_SQUARE;
    return uint8_t(ep);
}

// Parses text into s (a scratch position); false when the text is not a sound position.
bool parse_fen(Position& s, const char* text, bool& rights_dropped) {
    const char* p = text;
    while (is_blank(*p)) p++;
    if (!parse_board(s, p)) return false;

    // Eight characters hold any valid side, castling or square field. A longer field makes
    // next_field return -1.
    char field[8];
    s.side_to_move = WHITE;
    s.castling = 0;
    int ep = NO_SQUARE;
    // Missing trailing fields take their defaults: white to move, no rights, no square.
    int got = next_field(p, field, sizeof field);
    if (got == 1) {
        if (std::strcmp(field, "w") == 0) s.side_to_move = WHITE;
        else if (std::strcmp(field, "b") == 0) s.side_to_move = BLACK;
        else return false;
        got = next_field(p, field, sizeof field);
    }
    if (got == 1) {
        // Repeated letters only set the same bit again: K is bit 0, Q bit 1, k bit 2 and q bit 3.
        if (std::strcmp(field, "-") != 0)
            for (const char* c = field; *c; c++) {
                const char* hit = std::strchr("KQkq", *c);
                if (hit == nullptr) return false;
                s.castling |= uint8_t(1 << (hit - "KQkq"));
            }
        got = next_field(p, field, sizeof field);
    }
    // Older suites write "-1" for no square.
    if (got == 1 && std::strcmp(field, "-") != 0 && std::strcmp(field, "-1") != 0) {
        if (std::strlen(field) != 2 || field[0] < 'a' || field[0] > 'h' || field[1] < '1' || field[1] > '8')
            return false;
        ep = (field[0] - 'a') + 8 * (field[1] - '1');
    }
    // A field that is too long, at any of the three positions, leaves got at -1 and skips the
    // later fields, so this one test refuses it. Text after the fourth field, such as EPD
    // operations, is never read.
    if (got < 0) return false;

    for (int colour = 0; colour < 2; colour++) {
        if (popcount(s.piece_bb[colour][KING]) != 1) return false;
        if (!material_possible(s, colour)) return false;
    }
    // The mask covers ranks 1 and 8, where no pawn may stand.
    if ((s.piece_bb[WHITE][PAWN] | s.piece_bb[BLACK][PAWN]) & 0xFF000000000000FFULL) return false;
    // The side that has just moved cannot have left its own king attacked.
    if (in_check(s, s.side_to_move ^ 1)) return false;

    // An unfit en-passant square is dropped silently, while dropped castling rights are reported
    // to the caller.
    s.ep_square = checked_ep_square(s, ep);
    rights_dropped = drop_unbacked_rights(s);
    compute_keys(s);
    return true;
}

}  // namespace

void reset_history(ThreadData* t) {
    if (t == nullptr) return;
    // Ply restarts at 1 and undo entries 0 and 1 are cleared, so nothing from the earlier history
    // is left in them.
    t->undo_count = 0;
    t->dropped_plies = 0;
    t->ply = 1;
    t->last_move = 0;
    t->undo_stack[0] = UndoEntry{};
    t->undo_stack[1] = UndoEntry{};
}

void clear_position(Position& pos) {
    pos.ep_square = NO_SQUARE;
    // All four rights are set here; parse_fen sets castling to 0 before it reads the castling
    // field.
    pos.castling = 15;
    pos.rule50 = 0;
    pos.nonpawn_material[0] = pos.nonpawn_material[1] = 0;
    pos.material_sig[0] = pos.material_sig[1] = 0;
    reset_history(pos.thread);
    for (int colour = 0; colour < 2; colour++)
        for (int type = 0; type < 7; type++) {
            pos.piece_bb[colour][type] = 0;
            // put_piece appends by scanning to the end mark, so each list must start with one.
            pos.piece_list[colour][type][0] = NO_SQUARE;
        }
    // This also zeroes board[64].
    std::memset(pos.board, 0, sizeof pos.board);
}

// Only pieces enter the keys; side to move, castling and en passant are not hashed here. The pawn
// key is the same XOR over the pawns alone.
void compute_keys(Position& pos) {
    pos.key = 0;
    pos.pawn_key = 0;
    for (int sq = 0; sq < 64; sq++) {
        int code = pos.board[sq];
        if (code == 0) continue;
        pos.key ^= piece_key(code, sq);
        if (piece_type(code) == PAWN) pos.pawn_key ^= piece_key(code, sq);
    }
}

bool set_position_from_fen(Position& pos, const char* text, bool report) {
    // Parsing into a value-initialized scratch leaves pos untouched on any refusal. The scratch's
    // null thread makes the reset_history call in clear_position do nothing.
    Position scratch{};
    clear_position(scratch);
    bool rights_dropped = false;
    if (text == nullptr || !parse_fen(scratch, text, rights_dropped)) {
        // A refused text is the caller's problem, not protocol output: in UCI it is an info line.
        if (report) print_message("Illegal EPD record");
        return false;
    }
    // copy_position keeps pos's own thread pointer, and then that record's history is emptied.
    copy_position(pos, scratch);
    reset_history(pos.thread);
    // A position whose castling rights were cut is still installed, but it is reported.
    if (rights_dropped && report) print_message("Illegal EPD record");
    return true;
}

void position_to_fen(const Position& pos, char* buffer) {
    char* out = buffer;
    for (int rank = 7; rank >= 0; rank--) {
        int empty = 0;
        for (int file = 0; file < 8; file++) {
            int code = pos.board[rank * 8 + file];
            if (code == 0) {
                empty++;
                continue;
            }
            // A run of empty squares is written as its count before the next piece and again at
            // the end of the rank. Example: a rank holding only a king on e gives 4K3.
            if (empty) *out++ = char('0' + empty);
            empty = 0;
            *out++ = piece_letters[piece_colour(code)][piece_type(code)];
        }
        if (empty) *out++ = char('0' + empty);
        if (rank) *out++ = '/';
    }
    *out++ = ' ';
    *out++ = pos.side_to_move ? 'b' : 'w';
    *out++ = ' ';
    if (pos.castling == 0) *out++ = '-';
    for (int i = 0; i < 4; i++)
        if (pos.castling & (1 << i)) *out++ = "KQkq"[i];
    *out++ = ' ';
    // An en-passant value above NO_SQUARE is clamped so the lookup stays inside square_name.
    const char* ep = square_name[pos.ep_square <= NO_SQUARE ? pos.ep_square : NO_SQUARE];
    while (*ep) *out++ = *ep++;
    *out = 0;
}

void print_board(const Position& pos) {
    // Black pawns show as 'o'; every other letter matches the FEN.
    static const char* const shown[2] = {" PNBRQK", " onbrqk"};
    // The longest text is 81 FEN characters, a newline, eight rows of 18 characters and "black\n"
    // with its end: 81 + 1 + 144 + 7 = 233 of 256.
    char text[256];
    position_to_fen(pos, text);
    size_t n = std::strlen(text);
    text[n++] = '\n';
    for (int rank = 7; rank >= 0; rank--) {
        text[n++] = ' ';
        for (int file = 0; file < 8; file++) {
            int code = pos.board[rank * 8 + file];
            text[n++] = ' ';
            // An empty square shows '+' where file + rank is even, as on a1, and '-' otherwise.
            text[n++] = code ? shown[piece_colour(code)][piece_type(code)] : ((file + rank) % 2 == 0 ? '+' : '-');
        }
        text[n++] = '\n';
    }
    std::snprintf(text + n, sizeof text - n, "%s\n", pos.side_to_move ? "black" : "white");
    print_line(text);
}
