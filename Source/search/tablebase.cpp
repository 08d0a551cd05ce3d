#include "search/tablebase.h"

#include <fcntl.h>
#include <tbprobe.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "search/shared_result.h"
#include "base/output.h"
#include "base/platform.h"
#include "base/read_file.h"

int32_t tb_largest = 0;
int32_t tb_table_count = 0;
bool tb_probes_serialised = false;

namespace {

std::mutex tb_mutex;  // the kit's initialisation, its root probe, and every probe when serialised

constexpr Bitboard EDGE_RANKS = 0xFF000000000000FFULL;
constexpr int KIT_MAX_PIECES = 7;

// Pieces of colour `by` that attack sq, with occ as the occupancy.
Bitboard attackers_of(const TbPosition& p, int sq, Bitboard by, int by_colour, Bitboard occ) {
    Bitboard a = (king_attacks[sq] & p.king_bb) | (knight_attacks[sq] & p.knight_bb) |
                 (rook_attacks(sq, occ) & (p.rook_bb | p.queen_bb)) |
                 (bishop_attacks(sq, occ) & (p.bishop_bb | p.queen_bb)) |
                 (pawn_attacks[by_colour ^ 1][sq] & p.pawn_bb);
    return a & by;
}

unsigned kit_probe_wdl(const TbPosition& p) {
    return tb_probe_wdl(p.white_bb, p.black_bb, p.king_bb, p.queen_bb, p.rook_bb, p.bishop_bb,
                        p.knight_bb, p.pawn_bb, 0, 0, p.ep_square, p.white_to_move != 0);
}

// ---- loading every WDL table after initialisation ----

// Non-king material of one side: counts of queens, rooks, bishops, knights, pawns.
constexpr int KINDS = 5;
constexpr int kind_type[KINDS] = {QUEEN, ROOK, BISHOP, KNIGHT, PAWN};
constexpr char kind_letter[KINDS] = {'Q', 'R', 'B', 'N', 'P'};
struct Material {
    int8_t count[KINDS];
    int8_t size;
};
constexpr int MAX_MATERIALS = 252;  // multisets of at most 5 pieces over 5 kinds

int list_materials(Material* out, int max_size) {
    int n = 0;
    for (int q = 0; q <= max_size; q++)
        for (int r = 0; q + r <= max_size; r++)
            for (int b = 0; q + r + b <= max_size; b++)
                for (int k = 0; q + r + b + k <= max_size; k++)
                    for (int p = 0; q + r + b + k + p <= max_size; p++)
                        out[n++] = Material{{int8_t(q), int8_t(r), int8_t(b), int8_t(k), int8_t(p)},
                                            int8_t(q + r + b + k + p)};
    return n;
}

// Orders the two sides of a table so that each table is visited once.
bool stronger_or_equal(const Material& a, const Material& b) {
    if (a.size != b.size) return a.size > b.size;
    for (int i = 0; i < KINDS; i++)
        if (a.count[i] != b.count[i]) return a.count[i] > b.count[i];
    return true;
}

void material_name(const Material& a, const Material& b, char* out, int size) {
    int n = 0;
    const Material* sides[2] = {&a, &b};
    for (int s = 0; s < 2; s++) {
        if (s == 1 && n < size - 1) out[n++] = 'v';
        if (n < size - 1) out[n++] = 'K';
        for (int i = 0; i < KINDS; i++)
            for (int c = 0; c < sides[s]->count[i] && n < size - 1; c++) out[n++] = kind_letter[i];
    }
    out[n] = 0;
}

Bitboard& type_set(TbPosition& p, int type) {
    switch (type) {
    case KING: return p.king_bb;
    case QUEEN: return p.queen_bb;
    case ROOK: return p.rook_bb;
    case BISHOP: return p.bishop_bb;
    case KNIGHT: return p.knight_bb;
    default: return p.pawn_bb;
    }
}

Bitboard attacks_from(int type, int colour, int sq, Bitboard occ) {
    switch (type) {
    case KING: return king_attacks[sq];
    case QUEEN: return rook_attacks(sq, occ) | bishop_attacks(sq, occ);
    case ROOK: return rook_attacks(sq, occ);
    case BISHOP: return bishop_attacks(sq, occ);
    case KNIGHT: return knight_attacks[sq];
    default: return pawn_attacks[colour][sq];
    }
}

// Puts the piece on the first square where it neither attacks nor is attacked by an enemy
// piece (pawns on ranks 3-6: no promotion, no double push). Extra pieces only block lines,
// so the finished position has no capture and no check for either side.
bool place_quietly(TbPosition& p, int colour, int type) {
    Bitboard& own = colour == WHITE ? p.white_bb : p.black_bb;
    Bitboard enemy = colour == WHITE ? p.black_bb : p.white_bb;
    for (int sq = 0; sq < 64; sq++) {
        Bitboard b = bit(sq);
        Bitboard occ = p.white_bb | p.black_bb | b;
        if ((p.white_bb | p.black_bb) & b) continue;
        if (type == PAWN && (square_rank(sq) < 2 || square_rank(sq) > 5)) continue;
        if (attacks_from(type, colour, sq, occ) & enemy) continue;
        if (attackers_of(p, sq, enemy, colour ^ 1, occ)) continue;
        own |= b;
        type_set(p, type) |= b;
        return true;
    }
    return false;
}

bool quiet_position(const Material& a, const Material& b, TbPosition& p) {
    p = TbPosition{};
    if (!place_quietly(p, WHITE, KING) || !place_quietly(p, BLACK, KING)) return false;
    const Material* sides[2] = {&a, &b};
    for (int colour = 0; colour < 2; colour++)
        for (int i = 0; i < KINDS; i++)
            for (int c = 0; c < sides[colour]->count[i]; c++)
                if (!place_quietly(p, colour, kind_type[i])) return false;
    return true;
}

// True when a file of the table (either side first) is in one of the path's directories.
bool table_file_present(const char* path, const Material& a, const Material& b) {
    char names[2][24];
    material_name(a, b, names[0], sizeof names[0]);
    material_name(b, a, names[1], sizeof names[1]);
    const char* start = path;
    while (true) {
        const char* end = std::strchr(start, tb_path_separator);
        int length = end ? int(end - start) : int(std::strlen(start));
        for (const char* name : names) {
            char file[PATH_NAME_SIZE];
            int n = std::snprintf(file, sizeof file, "%.*s%c%s.rtbw", length, start, folder_separator, name);
            if (length > 0 && n < int(sizeof file) && access(file, R_OK) == 0) return true;
        }
        if (!end) return false;
        start = end + 1;
    }
}

// Loads every WDL table of at most `largest` pieces with one probe each (both sides to move)
// and counts those that answer. A file that is present but does not answer could be loaded
// again by the kit during a search: then every probe is serialised.
void load_all_tables(const char* path, int largest) {
    static Material materials[MAX_MATERIALS];
    int n = list_materials(materials, largest - 2);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            const Material& a = materials[i];
            const Material& b = materials[j];
            if (a.size + b.size + 2 > largest || a.size + b.size == 0) continue;
            if (!stronger_or_equal(a, b)) continue;
            TbPosition p;
            if (!quiet_position(a, b, p)) continue;
            p.white_to_move = 1;
            bool usable = kit_probe_wdl(p) != TB_RESULT_FAILED;
            p.white_to_move = 0;
            usable = kit_probe_wdl(p) != TB_RESULT_FAILED && usable;
            if (usable)
                tb_table_count++;
            else if (table_file_present(path, a, b))
                tb_probes_serialised = true;
        }
}

// The path without empty folder names ("/tables:", "a::b"): the kit reads past its buffer
// on an empty one. A path left empty names no tables.
void drop_empty_folders(const char* path, char* clean, size_t size) {
    size_t n = 0;
    for (const char* start = path; *start != 0;) {
        const char* end = std::strchr(start, tb_path_separator);
        size_t length = end ? size_t(end - start) : std::strlen(start);
        if (length > 0 && n + length + 1 < size) {
            if (n > 0) clean[n++] = tb_path_separator;
            std::memcpy(clean + n, start, length);
            n += length;
        }
        if (!end) break;
        start = end + 1;
    }
    clean[n] = 0;
}

// ---- the folders handed to the kit ----

// The kit opens the WDL, DTM and DTZ files of a table by name itself (the DTZ files during
// a search too); on Linux a named pipe among them would block it for ever.
constexpr const char* TABLE_ENDINGS[3] = {".rtbw", ".rtbm", ".rtbz"};

// The private folders of this initialisation, one for each folder stood in for: hand_folder
// runs once for each folder of the path, so these are never overrun. How many can be held
// at once is make_private_folder's to guard, not counted here: its slots are what a signal
// handler walks, and it says when they are full as it says any other failure.
constexpr int STAND_IN_MAX = SYZYGY_PATH_SIZE / 2;  // the most folders a path can name
int stand_ins[STAND_IN_MAX];
int stand_in_count = 0;

// The kit's path: each of up to STAND_IN_MAX folders may be a private folder in a temp
// folder of up to 255 characters.
char kit_path[1 << 15];

bool named_as_table(const char* name) {
    const size_t length = std::strlen(name);
    for (const char* ending : TABLE_ENDINGS) {
        const size_t e = std::strlen(ending);
        if (length > e && std::strcmp(name + length - e, ending) == 0) return true;
    }
    return false;
}

// folder and name joined by the platform's separator (none added after one that ends the
// folder); false when it does not fit.
bool join_name(char* file, size_t size, const char* folder, const char* name) {
    const size_t length = std::strlen(folder);
    const bool ends = length > 0 && (folder[length - 1] == folder_separator || folder[length - 1] == '/');
    const char separator[2] = {ends ? '\0' : folder_separator, '\0'};
    const int n = std::snprintf(file, size, "%s%s%s", folder, separator, name);
    return n >= 0 && size_t(n) < size;
}

struct FolderScan {
    const char* folder;    // as the path names it
    int into;              // -1 while looking; then the private folder to fill with links
    const char* absolute;  // the folder's full name, which the links lead to
    const char* into_name;
    int refused;           // entries named as tables that are no regular file
};

// Looking: refuses an entry named as a table that is a folder, a pipe or a device, in one
// line. Filling: links the regular table files into the private folder.
void scan_entry(const char* name, void* context) {
    FolderScan& scan = *static_cast<FolderScan*>(context);
    char file[PATH_NAME_SIZE];
    if (!named_as_table(name) || !join_name(file, sizeof file, scan.folder, name)) return;
    const FileKind kind = file_kind(file);
    if (scan.into < 0 && (kind == FileKind::folder || kind == FileKind::other)) {
        report_refusal("read", file, kind == FileKind::folder ? "it is a folder" : "it is not a regular file");
        scan.refused++;
    } else if (scan.into >= 0 && kind == FileKind::regular && !link_file_into(scan.into, scan.absolute, name)) {
        // The temp folder's failure: the table itself is sound.
        const char* reason = std::strerror(errno);
        char shown[PATH_NAME_SIZE], action[PATH_NAME_SIZE + 16];
        std::snprintf(action, sizeof action, "link %s into", printable(file, shown, sizeof shown));
        report_refusal(action, scan.into_name, reason);
    }
}

// No private folder could be made: said as the temp folders' failure, not the tables', one
// line for each temp folder tried.
void report_no_private_folder(const char* folder, const PrivateFolderFailures& failed) {
    char shown[SYZYGY_PATH_SIZE], action[SYZYGY_PATH_SIZE + 64];
    std::snprintf(action, sizeof action, "make a private folder for the tables of %s in",
                  printable(folder, shown, sizeof shown));
    for (int i = 0; i < failed.count; i++) {
        const char* reason = std::strerror(failed.error[i]);
        char owned[96];
        // The owner points at the cause (a mount's uid=, a squashed root); EPERM's text would not.
        if (failed.owner[i] >= 0) {
            std::snprintf(owned, sizeof owned, "new folders there belong to another user (uid %lld)", failed.owner[i]);
            reason = owned;
        }
        report_refusal(action, failed.temp[i], reason);
    }
}

// Appends to the kit's path the folder, or in its place a private folder holding links to
// its regular table files only, when it holds a table name that is no regular file. A
// folder that cannot be handed over safely, or that would make the path too long, is left
// out and said in one line.
void hand_folder(const char* folder) {
    FolderScan scan{folder, -1, nullptr, nullptr, 0};
    const char* handed = folder;
    char stand_in[PATH_NAME_SIZE], absolute[PATH_NAME_SIZE];
    if (list_folder(folder, scan_entry, &scan) && scan.refused > 0 && tb_folders_shielded) {
        if (!absolute_name(folder, absolute, sizeof absolute)) {
            report_refusal("read the tables in", folder, std::strerror(errno));
            return;
        }
        PrivateFolderFailures failed{};
        const int made = make_private_folder(stand_in, sizeof stand_in, failed);
        if (made < 0) {
            report_no_private_folder(folder, failed);
            return;
        }
        stand_ins[stand_in_count++] = made;
        scan.into = made;
        scan.absolute = absolute;
        scan.into_name = stand_in;
        list_folder(folder, scan_entry, &scan);
        handed = stand_in;
    }
    const size_t used = std::strlen(kit_path);
    const size_t size = sizeof kit_path;
    const char separator[2] = {used > 0 ? tb_path_separator : '\0', '\0'};
    const int n = std::snprintf(kit_path + used, size - used, "%s%s", separator, handed);
    if (n < 0 || size_t(n) >= size - used) {
        kit_path[used] = 0;
        report_refusal("read the tables in", folder, "the path of the tables grows too long");
    }
}

// The kit's path for a clean one: each folder, in the order given, as it is or stood in for.
void hand_folders(const char* clean) {
    kit_path[0] = 0;
    for (const char* start = clean; *start != 0;) {
        const char* end = std::strchr(start, tb_path_separator);
        const size_t length = end ? size_t(end - start) : std::strlen(start);
        char folder[SYZYGY_PATH_SIZE];
        std::snprintf(folder, sizeof folder, "%.*s", int(length), start);
        hand_folder(folder);
        if (!end) break;
        start = end + 1;
    }
}

void remove_stand_ins() {
    for (int i = 0; i < stand_in_count; i++) remove_private_folder(stand_ins[i]);
    stand_in_count = 0;
}

// Releases the kit's tables. The kit reports a failed munmap for every table it releases,
// though the mappings are gone; standard error is muted meanwhile so that those lines do
// not bury its real messages.
void release_kit_tables() {
    std::fflush(stderr);
    int saved = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY);
    bool muted = saved >= 0 && null >= 0 && dup2(null, STDERR_FILENO) >= 0;
    tb_init("");  // the kit keeps its own largest count here; ours is set apart
    if (muted) dup2(saved, STDERR_FILENO);
    if (saved >= 0) close(saved);
    if (null >= 0) close(null);
}

}  // namespace

bool init_tablebases(const char* path) {
    if (count_busy_threads() != 0) {
        print_message("tablebases cannot change while a search runs");
        return false;
    }
    std::lock_guard<std::mutex> guard(tb_mutex);
    tb_largest = 0;
    tb_table_count = 0;
    tb_probes_serialised = false;
    release_kit_tables();
    remove_stand_ins();  // the kit has let go of every file in them
    sweep_private_folders();  // those of engines that ended without removing theirs
    if (path == nullptr || std::strcmp(path, "<empty>") == 0) return true;
    char clean[SYZYGY_PATH_SIZE];
    drop_empty_folders(path, clean, sizeof clean);
    if (clean[0] == 0) return true;
    hand_folders(clean);
    int largest = kit_path[0] != 0 && tb_init(kit_path) ? int(TB_LARGEST) : 0;
    if (largest > KIT_MAX_PIECES) largest = KIT_MAX_PIECES;
    if (largest >= 3) load_all_tables(kit_path, largest);
    tb_largest = tb_table_count > 0 ? largest : 0;
    char line[64];
    std::snprintf(line, sizeof line, "info string found %d tablebases\n", int(tb_table_count));
    std::fputs(line, stdout);  // straight to standard output: this line is never logged
    std::fflush(stdout);
    return true;
}

void close_tablebases() {
    std::lock_guard<std::mutex> guard(tb_mutex);
    tb_largest = 0;
    tb_table_count = 0;
    release_kit_tables();
    remove_stand_ins();
}

void make_tb_position(const Position& pos, int rule50, TbPosition& tb) {
    const Bitboard(*bb)[7] = pos.piece_bb;
    tb.white_bb = bb[WHITE][0];
    tb.black_bb = bb[BLACK][0];
    tb.king_bb = bb[WHITE][KING] | bb[BLACK][KING];
    tb.queen_bb = bb[WHITE][QUEEN] | bb[BLACK][QUEEN];
    tb.rook_bb = bb[WHITE][ROOK] | bb[BLACK][ROOK];
    tb.bishop_bb = bb[WHITE][BISHOP] | bb[BLACK][BISHOP];
    tb.knight_bb = bb[WHITE][KNIGHT] | bb[BLACK][KNIGHT];
    tb.pawn_bb = bb[WHITE][PAWN] | bb[BLACK][PAWN];
    tb.rule50 = uint8_t(rule50);
    tb.ep_square = pos.ep_square == NO_SQUARE ? 0 : pos.ep_square;
    tb.white_to_move = pos.side_to_move == WHITE ? 1 : 0;
}

int tb_king_safe_after_move(const TbPosition* p) {
    Bitboard mover = p->white_to_move ? p->black_bb : p->white_bb;
    Bitboard us = p->white_to_move ? p->white_bb : p->black_bb;
    Bitboard king = p->king_bb & mover;
    if (king == 0) return 0;
    int us_colour = p->white_to_move ? WHITE : BLACK;
    return attackers_of(*p, lsb_index(king), us, us_colour, p->white_bb | p->black_bb) == 0;
}

int tb_position_sound(const TbPosition& p) {
    Bitboard all = p.white_bb | p.black_bb;
    Bitboard types = p.king_bb | p.queen_bb | p.rook_bb | p.bishop_bb | p.knight_bb | p.pawn_bb;
    if (popcount(p.king_bb & p.white_bb) != 1 || popcount(p.king_bb & p.black_bb) != 1) return 0;
    if (p.white_bb & p.black_bb) return 0;
    if (types != all) return 0;
    if (popcount(p.king_bb) + popcount(p.queen_bb) + popcount(p.rook_bb) + popcount(p.bishop_bb) +
            popcount(p.knight_bb) + popcount(p.pawn_bb) != popcount(all))
        return 0;
    if (p.pawn_bb & EDGE_RANKS) return 0;
    if (p.ep_square != 0) {
        // The square a pawn of the side not to move just passed, empty, with that pawn beyond.
        int ep = p.ep_square;
        int rank = p.white_to_move ? 5 : 2;
        int pushed = p.white_to_move ? ep - 8 : ep + 8;
        int origin = p.white_to_move ? ep + 8 : ep - 8;
        Bitboard them = p.white_to_move ? p.black_bb : p.white_bb;
        if (ep >= 64 || square_rank(ep) != rank) return 0;
        if ((all & (bit(ep) | bit(origin))) || !(p.pawn_bb & them & bit(pushed))) return 0;
    }
    return tb_king_safe_after_move(&p);
}

Move tb_result_to_move(uint32_t result) {
    static constexpr Move promotion_flag[8] = {0, PROMO_QUEEN, PROMO_ROOK, PROMO_BISHOP, PROMO_KNIGHT, 0, 0, 0};
    int to = TB_GET_TO(result);
    int from = TB_GET_FROM(result);
    return Move(make_move_code(from, to) | promotion_flag[TB_GET_PROMOTES(result)]);
}

int probe_wdl_tablebase(Position* pos, int depth) {
    if (!tb_probe_allowed(popcount(occupancy(*pos)), depth) || pos->castling) return -1;
    TbPosition tb;
    make_tb_position(*pos, 0, tb);
    if (!tb_position_sound(tb)) return -1;
    unsigned result;
    if (tb_probes_serialised) {
        std::lock_guard<std::mutex> guard(tb_mutex);
        result = kit_probe_wdl(tb);
    } else {
        result = kit_probe_wdl(tb);
    }
    return result == TB_RESULT_FAILED ? -1 : int(result);
}

int probe_root_tablebase(Position* pos, Move& move) {
    if (popcount(occupancy(*pos)) > tb_largest || pos->castling) return -1;
    TbPosition tb;
    make_tb_position(*pos, pos->rule50, tb);
    if (!tb_position_sound(tb)) return -1;
    unsigned result;
    {
        std::lock_guard<std::mutex> guard(tb_mutex);
        result = tb_probe_root(tb.white_bb, tb.black_bb, tb.king_bb, tb.queen_bb, tb.rook_bb,
                               tb.bishop_bb, tb.knight_bb, tb.pawn_bb, tb.rule50, 0, tb.ep_square,
                               tb.white_to_move != 0, nullptr);
    }
    if (result == TB_RESULT_FAILED || result == TB_RESULT_CHECKMATE || result == TB_RESULT_STALEMATE)
        return -1;
    // The kit's class says whether the root wins, draws or loses; the distance decides
    // whether the fifty-move rule spoils it.
    int wdl = int(TB_GET_WDL(result));
    int distance = int(TB_GET_DTZ(result));
    int rule50 = tb.rule50;
    int root_class;
    if (wdl > TB_DRAW)
        root_class = rule50 + distance <= 100 ? TB_WIN : TB_CURSED_WIN;
    else if (wdl == TB_DRAW)
        root_class = TB_DRAW;
    else
        root_class = rule50 + distance <= 100 ? TB_LOSS : TB_BLESSED_LOSS;
    move = tb_result_to_move(result);
    return root_class;
}
