// The input reader and command queue, and the word cutters of the command handlers.
// Standard input is polled without blocking; each poll queues at most one line and
// executes at most one command, so commands also take effect while the search threads
// run. The engine loop polls again at once while commands are waiting. A carriage return,
// a newline or both end a line; the queue keeps whole lines, so a command may hold any
// character but a line end. A line the full queue cannot take stays unread until commands
// have run.
#pragma once

// A "position ... moves" line of a game of ten thousand plies fits.
constexpr int INPUT_LINE_LENGTH = 65534;   // longest line; a longer one is dropped whole
constexpr int COMMAND_SIZE = INPUT_LINE_LENGTH + 2;   // one command taken off the queue
constexpr int COMMAND_QUEUE_SIZE = 2 * COMMAND_SIZE;  // pending commands, each ended by a 0 byte
constexpr int WORD_SIZE = 129;             // next_word's result: 128 characters
constexpr int SPLIT_LINE_SIZE = 256;       // split_words reads at most 255 characters
constexpr int SPLIT_WORD_COUNT = 10;
constexpr int SPLIT_WORD_SIZE = 128;       // split_words keeps 127 characters per word

// Polls the input once and executes at most one command; true when one ran. When the
// input has ended and every queued command has run, the program ends as on "quit", but
// only once a search with its own limit has been reported (an infinite or ponder search
// is stopped and reported first). Main thread only.
bool process_input();

// A long console command (mkbook, tune, perft) holds the input while it runs: each poll
// (process_input, so also poll_commands) still queues at most one line but runs none, so
// the lines typed meanwhile run in order after it. Only a waiting "quit" or "." acts at
// once: it sets quit_flag, which ends the command's loop. The "." is taken off the queue;
// the "quit" stays and ends the program in its turn. The end of input ends nothing during
// a hold. A line the full queue cannot take waits unread.
void hold_input();
// Ends the hold; quit_flag is back to what it was before the hold.
void release_input();

// True when a complete command is already read and waiting, so the next poll has work
// even though standard input may have nothing new.
bool command_waiting();

// The reading half of process_input: queues at most one line, then takes the oldest
// command into command (COMMAND_SIZE bytes). False when no command is waiting.
bool read_command(char* command);

// Appends one line (no line end, length characters) as a command; false, with a message,
// when the queue has no room for it.
bool queue_command_line(const char* line, int length);

// True once the end of standard input has been read.
bool input_ended();

// Empties the queue and forgets the reader's state (tests restart the reader with it).
void reset_input();

// Cuts line at blanks into ten words (the empty text where none is left).
void split_words(const char* line, char words[SPLIT_WORD_COUNT][SPLIT_WORD_SIZE]);

// The first word of text (leading blanks skipped), at most 128 characters. The result is
// one static buffer, valid until the next call.
const char* next_word(const char* text);
