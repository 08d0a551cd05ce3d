// The console commands that read and write files: "get" (a position of "test.epd") and
// "load" (a game of a PGN file) stop a running search first; "save" (the game appended to
// "tmp.pgn") leaves it running and reads the game without changing it. Main thread only.
// The commands that walk the game position (jump, edit, pv) are in console_position.h.
#pragma once

void console_get(const char* id);
void console_load(const char* file_name, const char* selector);
void console_save();
