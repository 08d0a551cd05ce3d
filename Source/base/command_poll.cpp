/*
 * Keeps quit_flag and the installed poll hook, which poll_commands calls once set.
 */
#include "base/command_poll.h"

std::atomic<uint8_t> quit_flag{0};

namespace {
bool (*installed_poll)() = nullptr;
}

bool poll_commands() { return installed_poll != nullptr && installed_poll(); }

void install_command_poll(bool (*poll)()) { installed_poll = poll; }
