// The input reader and command queue, and the word cutters and number readers of the
// command handlers. Standard input is polled without blocking; each poll reads every line
// that is waiting into the queue (a few megabytes at most, so that a writer that never
// pauses cannot keep a poll from returning), and the engine loop's dispatch takes at most
// one command off the queue per poll, so commands also take effect while the search
// threads run. A carriage return, a newline or both end a line; the queue keeps whole
// lines, so a command may hold any character but a line end. The queue grows with what
// waits up to INPUT_QUEUE_LIMIT bytes of memory: there (or should the system refuse more)
// the reader reads no more until commands have run, and a writer that goes on waits as on
// any full pipe; nothing read is lost. The reader runs no command and knows no handler.
#pragma once
#include <cstddef>
#include <cstdint>

// A "position ... moves" line of a game of ten thousand plies fits.
constexpr int INPUT_LINE_LENGTH = 65534;   // longest line; a longer one is dropped whole
constexpr size_t INPUT_QUEUE_LIMIT = size_t(64) << 20;  // the most memory the waiting lines take
constexpr int COMMAND_SIZE = INPUT_LINE_LENGTH + 2;   // one command taken off the queue
constexpr int WORD_SIZE = 129;             // next_word's result: 128 characters
constexpr int SPLIT_LINE_SIZE = 256;       // split_words reads at most 255 characters
constexpr int SPLIT_WORD_COUNT = 10;
constexpr int SPLIT_WORD_SIZE = 128;       // split_words keeps 127 characters per word

// A long command (mkbook, tune, perft at the console; a tool run) holds the input while it
// runs: each poll (poll_held_input) still reads every waiting line but none is taken off,
// so the lines typed meanwhile run in order after it. Such a command polls seldom, so its
// poll also waits a moment while a writer refills the pipe: a stop behind all the queue
// holds is seen within a few polls. The holder's judge reads each waiting line once,
// oldest first (lines judged in one hold are not judged again in the next), and says what
// it means to the long command; what a stop then does is the poller's to decide.
enum class HeldLine : uint8_t {
    waits,  // runs after the hold, in its turn
    stop,   // stops the long command and is used up (taken off the queue)
    quit,   // stops the long command and still runs in its turn
};
// state is the judge's own, 0 at the line after the held command: a line may make the
// lines after it another command's (the board editor's), not commands.
using HeldLineJudge = HeldLine (*)(const char* line, int& state);

void hold_input();
// True while the input is held.
bool input_held();
// One poll during a hold; true the first time in this hold that a stop was seen.
bool poll_held_input(HeldLineJudge judge);
// Ends the hold; true when a stop was seen during it.
bool release_input();

// True when a complete command is already read and waiting, so the next poll has work
// even though standard input may have nothing new.
bool command_waiting();

// Reads every waiting line, then takes the oldest command into command (COMMAND_SIZE
// bytes). False when no command is waiting.
bool read_command(char* command);

// True once the end of standard input has been read.
bool input_ended();
// True once the input has ended and every byte of it is queued as commands.
bool input_exhausted();

// Empties the queue and forgets the reader's state (tests restart the reader with it).
void reset_input();

// Cuts line at blanks into ten words (the empty text where none is left).
void split_words(const char* line, char words[SPLIT_WORD_COUNT][SPLIT_WORD_SIZE]);

// The first word of text (leading blanks skipped), at most 128 characters. The result is
// one static buffer, valid until the next call.
const char* next_word(const char* text);

// A console number: optional blanks, sign and leading digits; no digits give 0; values
// beyond 32 bits saturate.
long console_integer(const char* text);
// console_integer brought within [low, high]: how switches and options read whole numbers.
long console_integer_within(const char* text, long low, long high);
// A console real, how switches, "go" and the console read their reals: optional blanks,
// sign, digits, a fraction after a point and an exponent ("2.5e3"); no digits give 0, and
// so does a value beyond the largest double ("1e999"). "inf", "nan" and "0x10" are no
// numbers (the last reads as the 0 before its "x"). When whole is given it tells whether
// the text is such a number and nothing after it.
double console_real(const char* text, bool* whole = nullptr);
// The real after a switch or a "go" word (key), in the given unit: a text that is not
// wholly a number is 0, with one line "value TEXT after KEY is no number of UNIT, 0 used"
// (read as strtod reads it, "inf" or "0x7fffffff" could let a search run without end).
// Every number of "go" is read by it, its counts ("depth 5") as well as its times.
double whole_real_or_zero(const char* text, const char* key, const char* unit);
