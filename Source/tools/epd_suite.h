// EPD test suites: a verbose run that searches every record and counts the solved ones,
// and the quiet error pass of the tuning tools (every 16th record, mean prediction error).
#pragma once
#include <cstdint>

#include "base/platform.h"
#include "board/types.h"

constexpr int EPD_FILE_NAME_SIZE = PATH_NAME_SIZE;
constexpr int EPD_LINE_LENGTH = 1023;       // longer lines are skipped whole
// Moves of one "bm" operand: a move and the blank after it take two characters at least,
// so no line holds more.
constexpr int EPD_MAX_BEST_MOVES = (EPD_LINE_LENGTH + 1) / 2;

extern char epd_file_name[EPD_FILE_NAME_SIZE];   // "-anepd", "-tune", console "tune"
extern Move expected_move;                      // first "bm" move of the current record

// mode 0: every record, printed, with the closing report. Any other mode: the quiet pass
// over the counted lines whose number (starting from the low 16 bits of mode) is a
// multiple of 16. Searches with the limits as they stand; returns the mean error, or 1.0
// when the file does not open. Stops after the record at which quit_flag is seen.
// A record is solved when the move found is any move of its "bm" operand.
// The lines a run skips (overlong lines, records that are no positions) get one message
// each in mode 0; a quiet pass stays silent about them, except the first one after
// report_skipped_lines_once.
double run_epd_suite(uint32_t mode);

// The next quiet pass checks every line of the file, not only its sixteenth, and reports
// each line it skips. The tuning tools call this as they start: they read the same file
// many times, and its faults are told once per run.
void report_skipped_lines_once();

// Win probability of a score for the side to move: 1 / (1 + 10^(-1.25 s / 400)).
double win_probability(int score);

// The record's " ce " score (up to its ";", clamped to -950..950; 0 without one) and its
// game result from White's side (1, 0, 0.5; -1 when the record names none).
int epd_ce(const char* line);
double epd_result(const char* line);

// True when the file opens and can be read (a folder cannot, an empty file can); otherwise
// one message line. A pipe or a device is not opened to find out: its lines are the run's.
bool epd_file_readable(const char* name);

// True when the file holds a record that sets up as a position among those a run of
// run_epd_suite(mode) looks at (every record for mode 0, every 16th for a quiet pass):
// read through to the first one, silently. Not for a pipe, whose lines are the run's.
bool epd_file_holds_position(const char* name, uint32_t mode);

// "-anepd": the verbose run of epd_file_name. Exit status: 0, or 1 when the file cannot
// be read.
int run_epd_file();
