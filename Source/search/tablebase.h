// Syzygy tablebase probes through the Fathom kit.
//
// The kit keeps no lock of its own and loads a table file on the first probe that needs it,
// so init_tablebases loads every WDL table on the calling thread before any search runs;
// after that the search threads only read the mapped tables. The root (DTZ) probe and the
// initialisation are serialised by a mutex.
#pragma once
#include <atomic>
#include <cstdint>
#include "board/position.h"
#include "eval/params.h"

// Largest piece count (kings included) of the tables found; 0 when none.
// Written only by init_tablebases, while no search runs.
extern int32_t tb_largest;

// Least remaining depth for positions of 7 or more pieces: never reached by the node probe.
constexpr int16_t syzygy_probe_depth7 = 100;

// The node probe's cheap gates: the remaining depth against the probe-depth setting of the
// piece count, and the piece count against the tables found.
inline bool tb_probe_allowed(int pieces, int depth) {
    if (depth < syzygy_probe_depth5.load(std::memory_order_relaxed) || pieces > tb_largest) return false;
    if (pieces == 6) return depth >= syzygy_probe_depth6.load(std::memory_order_relaxed);
    return pieces < 7 || depth >= syzygy_probe_depth7;
}

// The kit's view of a position. Squares as the engine's (a1 = 0); no castling rights.
struct TbPosition {
    uint64_t white_bb;
    uint64_t black_bb;
    uint64_t king_bb;
    uint64_t queen_bb;
    uint64_t rook_bb;
    uint64_t bishop_bb;
    uint64_t knight_bb;
    uint64_t pawn_bb;
    uint8_t rule50;
    uint8_t ep_square;      // 0 = none
    uint8_t white_to_move;
};

// (Re)initialises the kit with the directories of path (separated by the platform's
// separator, ':' on Linux); empty folder names are skipped. A path with no folder name or
// "<empty>" releases the tables and leaves tb_largest 0, printing nothing; otherwise it
// loads every WDL table found and writes "info string found %d tablebases" (the number of
// usable WDL tables) straight to standard output. Call only while no search thread runs:
// while one does, nothing changes and false is returned.
// The kit opens the table files by name itself: each entry of a folder named as a table
// (".rtbw", ".rtbm", ".rtbz") that is a named pipe, a device or a folder is refused in one
// line ("cannot read tb/KQvK.rtbw: it is not a regular file"), and on Linux the kit gets,
// in that folder's place, a private folder in the temp folder (see make_private_folder)
// with links to its regular tables only; other folders go as they are, in the order given.
// When no private folder can be made, that folder is left out with a line for each temp
// folder tried ("cannot make a private folder for the tables of tb in /tmp: REASON"). The
// private folders are removed at the next initialisation and by close_tablebases; each
// initialisation first removes those that engines no longer running left behind.
bool init_tablebases(const char* path);

// Releases the tables and removes the private folders: at shutdown, no search running.
void close_tablebases();

// Number of usable WDL tables after the last init_tablebases.
extern int32_t tb_table_count;
// Set by init_tablebases when a table file is present but cannot be used: the kit might
// then try to load it again during a search, so every probe takes the mutex.
extern bool tb_probes_serialised;

// WDL class + 2 (0 loss .. 4 win) of the side to move, or -1 when not probed / failed.
// Depth and piece-count gates first (syzygy_probe_depth5/6/7, tb_largest), castling rights,
// then the soundness test and the kit's WDL probe with the fifty-move counter 0.
int probe_wdl_tablebase(Position* pos, int depth);

// WDL class + 2 of the root and the move chosen by distance to zeroing (written to move),
// or -1 when the root cannot be probed, is mate or stalemate, or no move could be chosen.
// The class counts the position's fifty-move counter.
int probe_root_tablebase(Position* pos, Move& move);

// The kit's record of a position, with the given fifty-move counter.
void make_tb_position(const Position& pos, int rule50, TbPosition& tb);

// 1 when the kit can be asked about the record: one king per side, disjoint colour and
// piece sets that agree, no pawn on the first or last rank, the side not to move not in
// check, and an en-passant square that a double push could have left.
int tb_position_sound(const TbPosition& p);

// 1 when the side that has just moved (black when white is to move) has a king that no
// piece of the side to move attacks.
int tb_king_safe_after_move(const TbPosition* p);

// The engine's move for a root result of the kit (to bits 4-9, from 10-15, promotion 16-18).
Move tb_result_to_move(uint32_t result);
