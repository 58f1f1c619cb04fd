#pragma once

#include <QString>

#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace Inkbay::GioSettings {

struct Key {
    const char *schema;
    const char *name;
};

// A key's value: booleans as they are, strings and enumerations as their text; nothing for a schema or
// key this system does not know, or a value of another type.
using Value = std::variant<std::monostate, bool, QString>;

// Reads `keys` in this process, from the settings store and schemas this process's environment names,
// the way the gsettings program would. GIO is loaded on the first read, not at start: most desktops
// answer through their portal and never need it. nullopt when GIO cannot be loaded. Blocks while the
// store is read; any thread may call it (it reads with a main context of its own, so no change
// notice reaches another thread's loop).
std::optional<std::vector<Value>> read(std::span<const Key> keys);

// Makes the next read() of `keys` (the same array) happen in a child process forked now, which reads
// at once and leaves its answer for that read to take: GIO and the libraries it brings, some 2 MiB,
// are then loaded in a process that ends with its answer, not in this one for its whole life, and the
// read finds the answer there instead of waiting for GIO to load. Forks only while this process has a
// single thread (otherwise read() reads in this process, as without it); call before starting any.
void readAhead(std::span<const Key> keys);
// Ends the child readAhead() made, wherever it is in its read (the desktop answered otherwise).
void dropReadAhead();

}  // namespace Inkbay::GioSettings
