// The console commands that read and write files or walk the game: "get" (a position of
// "test.epd"), "load" (a game of a PGN file), "save" (the game appended to "tmp.pgn"),
// "jump", "edit" (the board editor, reading its lines from the input reader) and "pv".
// Each stops a running search first. Main thread only.
#pragma once

void console_get(const char* id);
void console_load(const char* file_name, const char* selector);
void console_save();
void console_jump(long target);
void console_edit();
// The lines after "edit" are the board editor's, whatever they say, up to and including
// the first one for which this is true (or the end of input).
bool ends_board_editor(const char* line);
void console_pv();
