/*
 * Turns moves into text and text into moves, counts perft leaves and writes the search trace.
 * move_to_san builds several spellings of one move, and parse_move normalises the user's text and
 * compares it with those spellings for each generated move to the named square, keeping only legal
 * fits. make_move calls trace_move while trace_ply_limit is nonzero. trace_move appends to
 * trace.txt under a mutex and opens the file on first use, and close_trace or set_trace_limit(0)
 * closes it.
 */
#include "board/notation.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "board/makemove.h"
#include "board/movegen.h"
#include "base/output.h"
#include "base/written_file.h"

namespace {

// Promotion suffix in the order the bits are tested: queen, knight, bishop, rook.
const char* promotion_suffix(Move move, bool uci) {
    // The first promotion bit found decides, and a move with none gets an empty suffix.
    static const char* const uci_forms[4] = {"q", "n", "b", "r"};
    static const char* const long_forms[4] = {"=Q", "=N", "=B", "=R"};
    static constexpr Move bits[4] = {PROMO_QUEEN, PROMO_KNIGHT, PROMO_BISHOP, PROMO_ROOK};
    for (int i = 0; i < 4; i++)
        if (move & bits[i]) return uci ? uci_forms[i] : long_forms[i];
    return "";
}

// MOVE_NONE prints "null". A queen promotion from e7 to e8 reads "e7e8q" in UCI form and "e7e8=Q"
// otherwise.
void coordinate_text(Move move, char* buffer, bool uci) {
    if (move == MOVE_NONE) {
        std::snprintf(buffer, MOVE_TEXT_SIZE, "null");
        return;
    }
    std::snprintf(buffer, MOVE_TEXT_SIZE, "%s%s%s", square_name[move_from(move)], square_name[move_to(move)],
                  promotion_suffix(move, uci));
}

// buffer must already hold a terminated string; the added text is cut short at MOVE_TEXT_SIZE
// rather than written past it.
void append(char* buffer, const char* text) {
    size_t n = std::strlen(buffer);
    std::snprintf(buffer + n, MOVE_TEXT_SIZE - n, "%s", text);
}

void cut_at(char* text, char mark) {
    if (char* p = std::strchr(text, mark)) *p = 0;
}

// Generates at t.ply but reads the list at ply, so the two must agree, which make_move keeps by
// advancing t.ply once per level. At depth 1 the legal moves are counted without being made.
uint64_t perft_leaves(ThreadData& t, int side, int ply, int depth) {
    Position& pos = t.pos;
    PlyEntry& entry = t.ply_stack[ply];
    gen_all_moves(pos);
    uint64_t count = 0;
    for (MoveEntry* m = entry.move_list; m->move != MOVE_END; m++) {
        if (!is_legal_move(pos, side, m->move)) continue;
        entry.current = m;
        if (depth == 1) {
            count++;
        } else {
            make_move(pos, m->move);
            count += perft_leaves(t, side ^ 1, ply + 1, depth - 1);
            unmake_move(pos);
        }
    }
    return count;
}

}  // namespace

char* move_to_text(Move move, char* buffer) {
    coordinate_text(move, buffer, protocol_mode.load(std::memory_order_relaxed) == PROTOCOL_UCI);
    return buffer;
}

// Fills four spellings: the coordinate form, short algebraic, and two with the mover's file or
// rank after the piece letter. Each buffer needs MOVE_TEXT_SIZE bytes.
void move_to_san(const Position& pos, Move move, char* coordinate, char* san, char* file_form, char* rank_form) {
    coordinate_text(move, coordinate, false);
    san[0] = file_form[0] = rank_form[0] = 0;
    if (move == MOVE_NONE) return;
    const int side = pos.side_to_move;
    const int from = move_from(move), to = move_to(move);
    const int mover = pos.board[from], victim = pos.board[to];
    const int type = piece_type(mover);

    if (type != PAWN) {
        std::snprintf(san, MOVE_TEXT_SIZE, "%c", " PNBRQK"[type]);
        std::snprintf(file_form, MOVE_TEXT_SIZE, "%c%c", " PNBRQK"[type], coordinate[0]);
        std::snprintf(rank_form, MOVE_TEXT_SIZE, "%c%c", " PNBRQK"[type], coordinate[1]);
        // reach is computed from the to-square, because these attacks are symmetric. Pins are not
        // checked, so a pinned twin still forces the longer form. The king's reach stays empty, so
        // a king move never gets a file or rank.
        Bitboard others = pos.piece_bb[side][type] & ~bit(from);
        Bitboard occ = occupancy(pos) | bit(to);
        Bitboard reach = 0;
        switch (type) {
            case KNIGHT: reach = knight_attacks[to]; break;
            case BISHOP: reach = bishop_attacks(to, occ); break;
            case ROOK: reach = rook_attacks(to, occ); break;
            case QUEEN: reach = bishop_attacks(to, occ) | rook_attacks(to, occ); break;
            default: break;
        }
        Bitboard candidates = others & reach;
        if (candidates) {
            constexpr Bitboard file_a = 0x0101010101010101ULL, rank_1 = 0xFFULL;
            // With knights on b1 and f1 reaching d2 and the mover on b1, the other shares only the
            // rank, so the file form "Nbd2" is used. With knights on b1 and b3, the rank form
            // "N1d2" is used.
            const bool shares_file = (candidates & (file_a << square_file(from))) != 0;
            const bool shares_rank = (candidates & (rank_1 << (8 * square_rank(from)))) != 0;
            // Neither the file nor the rank alone tells the mover apart: the whole square does.
            if (shares_file && shares_rank)
                std::snprintf(san, MOVE_TEXT_SIZE, "%c%s", " PNBRQK"[type], square_name[from]);
            else
                std::snprintf(san, MOVE_TEXT_SIZE, "%s", shares_file ? rank_form : file_form);
        }
        if (victim) {
            append(san, "x");
            append(file_form, "x");
            append(rank_form, "x");
        }
        append(san, square_name[to]);
        append(file_form, square_name[to]);
        append(rank_form, square_name[to]);
        // Castling replaces all three forms. san's lower-case o is the one parse_move's folding of
        // O and 0 can match.
        if (type == KING && (to == from + 2 || to == from - 2)) {
            bool short_side = to == from + 2;
            std::snprintf(san, MOVE_TEXT_SIZE, "%s", short_side ? "o-o" : "o-o-o");
            std::snprintf(file_form, MOVE_TEXT_SIZE, "%s", short_side ? "O-O" : "O-O-O");
            std::snprintf(rank_form, MOVE_TEXT_SIZE, "%s", short_side ? "0-0" : "0-0-0");
        }
    } else {
        // A pawn capture, en passant included, reads "exd5", with the short form "ed"; the rank
        // form stays empty for pawns. coordinate is cut back to its squares and the suffix is
        // added again.
        const char* suffix = promotion_suffix(move, false);
        coordinate[4] = 0;
        if (victim || to == pos.ep_square) {
            std::snprintf(san, MOVE_TEXT_SIZE, "%cx%c%c", coordinate[0], coordinate[2], coordinate[3]);
            std::snprintf(file_form, MOVE_TEXT_SIZE, "%c%c", coordinate[0], coordinate[2]);
        } else {
            std::snprintf(san, MOVE_TEXT_SIZE, "%s", square_name[to]);
        }
        append(coordinate, suffix);
        append(san, suffix);
        append(file_form, suffix);
    }

    MoveEntry entry{move, 0, uint8_t(mover), uint8_t(victim)};
    // A direct or a discovered check marks all four forms with "+".
    if (gives_check(pos, side, &entry)) {
        append(coordinate, "+");
        append(san, "+");
        append(file_form, "+");
        append(rank_form, "+");
    }
}

// Returns 1 with out set only when exactly one legal generated move fits the text. matches gets
// the count, and out may hold the last fit even when 0 is returned.
int parse_move(const char* text, Move& out, int* matches) {
    out = MOVE_NONE;
    if (matches != nullptr) *matches = 0;
    ThreadData* t = game_record();
    if (text == nullptr || t == nullptr) return 0;

    // A bounded copy: no form of a move is longer than 7 characters plus marks.
    char want[MOVE_TEXT_SIZE];
    size_t n = std::strcspn(text, "+#!?");
    if (n < 2 || n > 7) return 0;
    std::memcpy(want, text, n);
    want[n] = 0;
    if (want[0] == '=') return 0;

    // A trailing promotion letter of either case is written as "=X", so "e8q" and "e8=q" both
    // become "e8=Q".
    char last = want[n - 1];
    if (last >= 'a' && last <= 'z') last = char(last - 'a' + 'A');
    if (std::strchr("BNQR", last) != nullptr) {
        if (want[n - 2] == '=') {
            want[n - 1] = last;
        } else {
            want[n - 1] = '=';
            want[n] = last;
            want[n + 1] = 0;
        }
    }
    // O and 0 both become o, as in move_to_san's castling text; no square name contains either.
    for (char* c = want; *c; c++)
        if (*c == 'O' || *c == '0') *c = 'o';

    // Every form that ends in a square name ends in the to-square (before a promotion
    // suffix): only moves to that square can match, the others need no text.
    int target = -1;
    const char* promotion = std::strchr(want, '=');
    size_t end = promotion != nullptr ? size_t(promotion - want) : std::strlen(want);
    // For "Nbd2", end is 4 and target is 11 (d2). Castling names no square, which leaves target at
    // -1, so every move is compared.
    if (end >= 2 && want[end - 2] >= 'a' && want[end - 2] <= 'h' && want[end - 1] >= '1' && want[end - 1] <= '8')
        target = (want[end - 1] - '1') * 8 + (want[end - 2] - 'a');

    Position& pos = t->pos;
    FixedPly fixed(*t);
    gen_all_moves(pos);
    int count = 0;
    char forms[5][MOVE_TEXT_SIZE];
    for (MoveEntry* m = t->ply_stack[t->ply].move_list; m->move != MOVE_END; m++) {
        if (target >= 0 && move_to(m->move) != target) continue;
        move_to_san(pos, m->move, forms[0], forms[1], forms[2], forms[3]);
        // Standard PGN leaves out the from-square when the other piece that reaches the
        // to-square is pinned (Nd2, not Nbd2): that form counts when one legal move fits.
        forms[4][0] = 0;
        int type = piece_type(pos.board[move_from(m->move)]);
        if (type >= KNIGHT && type <= QUEEN)
            std::snprintf(forms[4], MOVE_TEXT_SIZE, "%c%s%s", " PNBRQK"[type], pos.board[move_to(m->move)] ? "x" : "",
                          square_name[move_to(m->move)]);
        bool match = false;
        // Each form is cut at its check mark, because the text was cut at its marks too.
        for (auto& form : forms) {
            cut_at(form, '+');
            match |= std::strcmp(form, want) == 0;
        }
        if (match && is_legal_move(pos, pos.side_to_move, m->move)) {
            count++;
            out = m->move;
        }
    }
    if (matches != nullptr) *matches = count;
    if (count == 1) return 1;
    // Exactly two fits print the message; no fit, or more than two, returns 0 without it.
    if (count == 2) {
        std::fputs("ambiguous move\n", stdout);
        std::fflush(stdout);
    }
    return 0;
}

void perft_count(ThreadData& t, int side, int ply, int depth) {
    // Depth 0 counts the position itself as one node.
    if (depth <= 0) {
        bump(t.nodes, uint64_t(1));
        return;
    }
    // The lists and stack entries of ply .. ply + depth + 1 must exist; far deeper than any
    // count that could finish.
    if (ply < 0 || ply + depth + 1 >= MAX_PLY) return;
    bump(t.nodes, perft_leaves(t, side, ply, depth));
}

// 0 means no trace. make_move reads this value without the lock before it calls trace_move.
std::atomic<int> trace_ply_limit{0};

namespace {
// The file and the last depth and ply written are shared by all threads and touched only under
// trace_mutex.
std::mutex trace_mutex;
WrittenFile trace_out{nullptr, "trace.txt", 0};
int trace_last_depth = -1;
int trace_last_ply = 0;

// A write that failed (a full disk, the file-size limit) ends the trace with one line.
void end_failed_trace() {
    trace_ply_limit.store(0, std::memory_order_relaxed);
    report_write_failure(trace_out);
    close_written(trace_out);
}
}  // namespace

void trace_move(const Position& pos, Move move) {
    int limit = trace_ply_limit.load(std::memory_order_relaxed);
    if (limit == 0) return;
    const ThreadData& t = *pos.thread;
    std::lock_guard<std::mutex> lock(trace_mutex);
    // The trace may have ended while this thread waited: a new file would empty the old.
    limit = trace_ply_limit.load(std::memory_order_relaxed);
    if (limit == 0) return;
    if (trace_out.file == nullptr) {
        if (!open_fixed_output(trace_out, "trace.txt", "w")) {
            trace_ply_limit.store(0, std::memory_order_relaxed);
            report_write_failure(trace_out);
            return;
        }
    }
    int p = t.ply;
    // Plies outside 1 to the limit are skipped, after the file has already been opened.
    if (p > limit || p < 1 || p >= MAX_PLY) return;
    int d = t.ply_stack[p].depth;
    int i = t.iteration_depth.load(std::memory_order_relaxed);
    if (i > trace_last_depth) write_text(trace_out, "\n\nSEARCH DEPTH= %d\n", i);
    char text[MOVE_TEXT_SIZE];
    if (move == MOVE_NONE) std::snprintf(text, sizeof text, "null");
    else move_to_text(move, text);
    // A ply no deeper than the last one written starts a new line, indented nine spaces for each
    // earlier ply. Nine is the width of "(dd)", a four-character move and a space, so moves line
    // up under their ply.
    if (p <= trace_last_ply) {
        write_text(trace_out, "\n");
        for (int k = 1; k < p; k++) write_text(trace_out, "         ");
    }
    write_text(trace_out, "(%2d)%s ", d, text);
    trace_last_depth = i;
    trace_last_ply = p;
    if (trace_out.error != 0) end_failed_trace();
}

void set_trace_limit(int plies) {
    trace_ply_limit.store(plies, std::memory_order_relaxed);
    if (plies == 0) close_trace();
}

void close_trace() {
    std::lock_guard<std::mutex> lock(trace_mutex);
    // A failed close is reported once. The reset lets the next trace begin with a depth header.
    if (trace_out.file != nullptr && !close_written(trace_out)) report_write_failure(trace_out);
    trace_last_depth = -1;
    trace_last_ply = 0;
}
