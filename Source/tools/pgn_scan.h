// PGN scanner: reads a collection of games whose moves carry evaluation comments and writes
// an annotated copy ("tmp.pgn", mode 1) or EPD records of selected positions ("tmp.epd",
// modes 2 to 4). Prints to standard output only.
#pragma once
#include <cstdint>
#include <cstdio>

#include "base/written_file.h"
#include "board/types.h"

constexpr int SCAN_WORD_SIZE = 16;        // a move word as written; longer words are cut
constexpr int SCAN_MOVE_CAPACITY = 800;   // moves kept of one game; the rest is cut
constexpr int SCAN_COMMENT_CHARS = 79;    // comment text kept after a move
constexpr int SCAN_FEN_SIZE = 128;        // the [FEN] tag's value

// Evaluation marks of a move record besides centipawns.
constexpr int16_t EVAL_NO_COMMENT = -30000;
constexpr int16_t EVAL_UNUSABLE = -29999;

struct ScanMoveRecord {
    char san[SCAN_WORD_SIZE];   // the move word as written, zero-terminated
    int16_t eval;               // from the mover's view, or one of the marks above
};

// One game as the reader collected it.
struct ScanGame {
    int number;                  // games counted so far (at "Event " tags)
    int result;                  // 0 White won, 1 Black won, 2 anything else
    char fen[SCAN_FEN_SIZE];     // start position from a [FEN] tag, empty for the initial one
    int n;                       // moves in records
    ScanMoveRecord records[SCAN_MOVE_CAPACITY];
};

// Scans the PGN file and writes the mode's output file in the working folder; the totals
// line "games= %d, positions= %d" ends the scan. Returns the exit status: 0, or 1 when the
// input does not open, is a folder or is the output file itself, or the output cannot be
// made (each says so in one line, and then nothing is written), or when a write to the
// output fails: the scan stops at once with "cannot write FILE: reason" and no totals.
int scan_pgn_file(const char* file_name, int mode);

// Evaluation of one complete comment after a move; black_moved when the move was Black's
// (engine-style "eval N" and "[%eval P]" values are from White's view).
int comment_evaluation(const char* text, bool black_moved);

// Replays one game on the game record and writes its mode's lines; the number of EPD
// positions written (0 in mode 1). A failed write is kept in out.
int write_game_positions(WrittenFile& out, const ScanGame& game, int mode);
