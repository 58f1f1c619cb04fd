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

}  // namespace Inkbay::GioSettings
