// Move ordering: the staged picker of interior nodes, whole-list scoring for the root and
// the capture test, best-first selection, and the "any legal move?" test.
#pragma once
#include <cstdint>
#include "board/thread_data.h"

// Most-valuable-victim, least-valuable-attacker: victim value by captured type minus the
// attacker's type number.
inline constexpr int16_t victim_value[8] = {200, 210, 220, 220, 230, 240, 250, 0};
inline int16_t mvv_lva_score(int moving_piece, int captured_piece) {
    return int16_t(victim_value[piece_type(captured_piece)] - piece_type(moving_piece));
}

// Picker stages, as stored in PlyEntry::stage.
enum PickStage : uint16_t {
    STAGE_HASH = 0, STAGE_GEN_CAPTURES = 1, STAGE_GOOD_CAPTURES = 3,
    STAGE_GEN_QUIETS = 5, STAGE_QUIETS = 6, STAGE_REST = 7, STAGE_DONE = 8
};

// Next entry to try at the current ply of pos's record, or nullptr when the moves have
// ended. The caller sets the ply's stage to 0 before the first call and tests legality.
MoveEntry* next_move(Position& pos, int in_check);

// Scores every entry of a list ended by MOVE_END (root list, capture-test list).
void score_moves(Position& pos, MoveEntry* list);

// Swaps the best-scored entry (first of equals) into the list's first place.
void pick_best_move(MoveEntry* list);

// 0 when the side to move has a legal move; else 1 in check (mate), 2 otherwise (stalemate).
// Runs the picker of the current ply: its list, stage and current are overwritten.
int no_legal_move(Position& pos, int in_check);

// Countermove of the node: the reply stored for the last move, 0 when none.
Move countermove_of(const ThreadData& t);
