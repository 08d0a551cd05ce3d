/*
 * Builds the king-and-pawn-against-king table by retrograde iteration. init_entry marks illegal
 * squares and the positions just after promotion. Then attacker and defender passes turn undecided
 * entries into won or not won until a full round changes nothing, and whatever is still undecided
 * becomes not won. kpk_win mirrors any position onto a pawn that moves up the a-d files before it
 * reads the table. probe_kpk finds the pawn's owner and turns the answer into ±800.
 */
#include "eval/kpk.h"

#include "board/bitboard.h"

uint8_t kpk_table[2][32][64][64];

namespace {

// Single bits, so the results of all moves can be ORed together and tested per outcome.
constexpr uint8_t ILLEGAL = 0, NOT_WON = 1, WON = 2, UNKNOWN = 4;
constexpr int ATTACKER = 0, DEFENDER = 1;

// King distance: the larger of the file and rank differences.
int distance(int a, int b) {
    int df = (a & 7) - (b & 7), dr = (a >> 3) - (b >> 3);
    df = df < 0 ? -df : df;
    dr = dr < 0 ? -dr : dr;
    return df > dr ? df : dr;
}

// Only files a-d are stored: d2 (square 11) maps to 3 + 4 * 1 = 7.
int pawn_index(int sq) { return (sq & 7) + 4 * (sq >> 3); }

void init_entry(int p, int wk, int bk) {
    uint8_t& attacker = kpk_table[ATTACKER][pawn_index(p)][wk][bk];
    uint8_t& defender = kpk_table[DEFENDER][pawn_index(p)][wk][bk];
    attacker = defender = UNKNOWN;
    if (bk == p || bk == wk || wk == p || distance(wk, bk) <= 1) {
        attacker = defender = ILLEGAL;
    } else if (bk == p + 9 || (bk == p + 7 && (p & 7) != 0)) {
        attacker = ILLEGAL;  // the defender would be in check with the attacker to move
    } else if (p >= 56) {
        // just promoted: won unless the defender can take the undefended queen
        attacker = WON;
        if (distance(bk, p) != 1 || distance(wk, p) == 1) defender = WON;
    }
}

// Attacker to move: won if any move reaches a won defender-to-move entry, and not won only when no
// reachable entry is undecided. Illegal targets add 0.
bool attacker_pass(int p) {
    bool changed = false;
    const int idx = pawn_index(p);
    for (int wk = 0; wk < 64; wk++)
        for (int bk = 0; bk < 64; bk++) {
            uint8_t& entry = kpk_table[ATTACKER][idx][wk][bk];
            if (entry != UNKNOWN) continue;
            const uint8_t push = kpk_table[DEFENDER][pawn_index(p + 8)][wk][bk];
            int any = push;
            // The double step from rank 2 is tried only when the single step is not blocked.
            if (p < 16 && push != ILLEGAL) any |= kpk_table[DEFENDER][pawn_index(p + 16)][wk][bk];
            for (Bitboard moves = king_attacks[wk]; moves;) any |= kpk_table[DEFENDER][idx][pop_lsb(moves)][bk];
            const uint8_t result = (any & WON) ? WON : !(any & UNKNOWN) ? NOT_WON : UNKNOWN;
            if (result != entry) entry = result, changed = true;
        }
    return changed;
}

// Defender to move: not won as soon as one move escapes, won only when every legal move loses. The
// pawn may be taken only when the attacker's king does not guard it.
bool defender_pass(int p) {
    bool changed = false;
    const int idx = pawn_index(p);
    for (int wk = 0; wk < 64; wk++)
        for (int bk = 0; bk < 64; bk++) {
            uint8_t& entry = kpk_table[DEFENDER][idx][wk][bk];
            if (entry != UNKNOWN) continue;
            int any = 0;
            for (Bitboard moves = king_attacks[bk]; moves;) {
                const int t = pop_lsb(moves);
                if (t == p) {
                    if (distance(wk, p) >= 2) any |= NOT_WON;  // takes the pawn
                } else {
                    any |= kpk_table[ATTACKER][idx][wk][t];
                }
            }
            uint8_t result;
            if (any & NOT_WON)
                result = NOT_WON;
            else if (any & UNKNOWN)
                result = UNKNOWN;
            else
                result = (any & WON) ? WON : NOT_WON;  // no legal move at all: not a win
            if (result != entry) entry = result, changed = true;
        }
    return changed;
}

}  // namespace

void init_kpk_table() {
    // Rank 1 and rank 8 entries are set here too; the passes read the rank 8 entries when a pawn
    // on rank 7 promotes.
    for (int p = 0; p < 64; p++) {
        if ((p & 7) > 3) continue;
        for (int wk = 0; wk < 64; wk++)
            for (int bk = 0; bk < 64; bk++) init_entry(p, wk, bk);
    }
    bool changed = true;
    // Each pass changes only undecided entries, so the loop ends once a whole round of both passes
    // leaves every entry as it was.
    while (changed) {
        changed = false;
        for (int p = 8; p < 56; p++)
            if ((p & 7) <= 3 && attacker_pass(p)) changed = true;
        for (int p = 8; p < 56; p++)
            if ((p & 7) <= 3 && defender_pass(p)) changed = true;
    }
    for (int p = 8; p < 56; p++) {
        if ((p & 7) > 3) continue;
        for (int side = 0; side < 2; side++)
            for (int wk = 0; wk < 64; wk++)
                for (int bk = 0; bk < 64; bk++) {
                    uint8_t& entry = kpk_table[side][pawn_index(p)][wk][bk];
                    // Also turns the illegal entries of ranks 2-7 into not won.
                    if (entry != WON) entry = NOT_WON;
                }
    }
}

bool kpk_win(int pawn_side, int pawn_sq, int own_king, int other_king, int side_to_move) {
    int stm = side_to_move;
    if (pawn_side == BLACK) {
        // turn the board round so that the pawn moves up
        pawn_sq = 63 - pawn_sq;
        own_king = 63 - own_king;
        other_king = 63 - other_king;
        stm = 1 - side_to_move;
    }
    // Files e-h are folded onto d-a, with both kings moved the same way.
    if ((pawn_sq & 7) > 3) {
        pawn_sq ^= 7;
        own_king ^= 7;
        other_king ^= 7;
    }
    return kpk_table[stm][pawn_index(pawn_sq)][own_king][other_king] == WON;
}

int probe_kpk(const Position* pos, int side) {
    // The pawn belongs to white if white has any pawn; its first listed square is probed.
    const int owner = pos->piece_bb[WHITE][PAWN] ? WHITE : BLACK;
    const int pawn = pos->piece_list[owner][PAWN][0];
    if (!kpk_win(owner, pawn, king_square(*pos, owner), king_square(*pos, owner ^ 1), side)) return 0;
    return side == owner ? 800 : -800;
}
