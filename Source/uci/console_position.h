// The console commands that set up or walk the game position: "jump" (to a ply of the game
// and its replay line), "edit" (the board editor, reading its lines from the input reader)
// and "pv" (the table's line from the game position). "jump" and "edit" stop a running
// search first; "pv" leaves it running and puts the game record back as it was. Main
// thread only.
#pragma once

void console_jump(long target);
void console_edit();
// The lines after "edit" are the board editor's, whatever they say, up to and including
// the first one for which this is true (or the end of input).
bool ends_board_editor(const char* line);
void console_pv();
