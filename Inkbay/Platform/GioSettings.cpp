// Before any Qt header: GIO's headers name a structure member "signals", which Qt defines away.
#include <gio/gio.h>

#include "Inkbay/Platform/GioSettings.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace Inkbay::GioSettings {

namespace {

template <typename Function>
bool find(void *library, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// A library's functions (a structure whose load() looks them up), loaded on the first call from any
// thread; nullptr when the library or one of them is missing.
template <typename Functions>
const Functions *loaded()
{
    static const std::optional<Functions> functions = [] {
        Functions found;
        return found.load() ? std::optional<Functions>(found) : std::nullopt;
    }();
    return functions ? &*functions : nullptr;
}

// The few GIO, GObject and GLib functions a read needs, looked up in the loaded GIO (which brings the
// other two with it). Linking them would load GIO and its dependencies at every start, before the
// first window, also where the portal answers and they are never called.
struct Gio {
    decltype(&g_settings_schema_source_get_default) sourceGetDefault = nullptr;
    decltype(&g_settings_schema_source_lookup) sourceLookup = nullptr;
    decltype(&g_settings_schema_has_key) schemaHasKey = nullptr;
    decltype(&g_settings_schema_get_key) schemaGetKey = nullptr;
    decltype(&g_settings_schema_get_path) schemaGetPath = nullptr;
    decltype(&g_settings_schema_unref) schemaUnref = nullptr;
    decltype(&g_settings_schema_key_get_value_type) keyValueType = nullptr;
    decltype(&g_settings_schema_key_range_check) keyRangeCheck = nullptr;
    decltype(&g_settings_schema_key_get_default_value) keyDefault = nullptr;
    decltype(&g_settings_schema_key_unref) keyUnref = nullptr;
    decltype(&g_settings_new_full) settingsNew = nullptr;
    decltype(&g_settings_get_value) getValue = nullptr;
    decltype(&g_object_unref) objectUnref = nullptr;
    decltype(&g_variant_is_of_type) variantIsOfType = nullptr;
    decltype(&g_variant_get_boolean) variantGetBoolean = nullptr;
    decltype(&g_variant_get_string) variantGetString = nullptr;
    decltype(&g_variant_unref) variantUnref = nullptr;
    decltype(&g_main_context_new) contextNew = nullptr;
    decltype(&g_main_context_push_thread_default) contextPush = nullptr;
    decltype(&g_main_context_pop_thread_default) contextPop = nullptr;
    decltype(&g_main_context_unref) contextUnref = nullptr;

    bool load()
    {
        // Stays loaded: GObject's types cannot be unloaded.
        void *library = dlopen("libgio-2.0.so.0", RTLD_LAZY | RTLD_LOCAL);
        if (!library)
            return false;
        return find(library, "g_settings_schema_source_get_default", sourceGetDefault) &&
               find(library, "g_settings_schema_source_lookup", sourceLookup) &&
               find(library, "g_settings_schema_has_key", schemaHasKey) && find(library, "g_settings_schema_get_key", schemaGetKey) &&
               find(library, "g_settings_schema_get_path", schemaGetPath) && find(library, "g_settings_schema_unref", schemaUnref) &&
               find(library, "g_settings_schema_key_get_value_type", keyValueType) &&
               find(library, "g_settings_schema_key_range_check", keyRangeCheck) &&
               find(library, "g_settings_schema_key_get_default_value", keyDefault) &&
               find(library, "g_settings_schema_key_unref", keyUnref) && find(library, "g_settings_new_full", settingsNew) &&
               find(library, "g_settings_get_value", getValue) && find(library, "g_object_unref", objectUnref) &&
               find(library, "g_variant_is_of_type", variantIsOfType) && find(library, "g_variant_get_boolean", variantGetBoolean) &&
               find(library, "g_variant_get_string", variantGetString) && find(library, "g_variant_unref", variantUnref) &&
               find(library, "g_main_context_new", contextNew) && find(library, "g_main_context_push_thread_default", contextPush) &&
               find(library, "g_main_context_pop_thread_default", contextPop) && find(library, "g_main_context_unref", contextUnref);
    }
};

// The client library of the dconf store, GNOME's settings backend. GSettings over that backend asks the
// session bus to tell it of changes as soon as it opens a schema, and where there is no bus yet GLib
// starts one (dbus-launch) for that: a read needs no bus, so the store is read through its own library
// instead, with the schema's defaults for what it does not hold, as that backend does.
struct Dconf {
    using Client = struct _DConfClient;
    Client *(*clientNew)() = nullptr;
    GVariant *(*clientRead)(Client *, const gchar *) = nullptr;

    bool load()
    {
        void *library = dlopen("libdconf.so.1", RTLD_LAZY | RTLD_LOCAL);
        return library && find(library, "dconf_client_new", clientNew) && find(library, "dconf_client_read", clientRead);
    }
};

// Whether GSettings here reads the dconf store: GSETTINGS_BACKEND names another backend only in tests and
// special setups (a key file, memory).
bool readsDconf()
{
    const char *backend = std::getenv("GSETTINGS_BACKEND");
    return !backend || !*backend || std::strcmp(backend, "dconf") == 0;
}

Value valueOf(const Gio &gio, GVariant *variant)
{
    Value value;
    if (!variant)
        return value;
    if (gio.variantIsOfType(variant, G_VARIANT_TYPE_BOOLEAN))
        value = bool(gio.variantGetBoolean(variant));
    else if (gio.variantIsOfType(variant, G_VARIANT_TYPE_STRING))
        value = QString::fromUtf8(gio.variantGetString(variant, nullptr));
    gio.variantUnref(variant);
    return value;
}

// The key's value in the dconf store when it holds one of the key's type and range, else the schema's
// default.
GVariant *dconfValue(const Gio &gio, const Dconf &dconf, Dconf::Client *client, GSettingsSchema *schema, const char *name)
{
    const char *path = gio.schemaGetPath(schema);
    if (!path)
        return nullptr;
    GSettingsSchemaKey *key = gio.schemaGetKey(schema, name);
    GVariant *stored = dconf.clientRead(client, (std::string(path) + name).c_str());
    if (stored && !(gio.variantIsOfType(stored, gio.keyValueType(key)) && gio.keyRangeCheck(key, stored))) {
        gio.variantUnref(stored);
        stored = nullptr;
    }
    GVariant *value = stored ? stored : gio.keyDefault(key);
    gio.keyUnref(key);
    return value;
}

// The read in this process.
std::optional<std::vector<Value>> readHere(std::span<const Key> keys);

// A read's answer as the child sends it: "x" when GIO could not be loaded, else per key "n" (nothing),
// "t", "f", or "s" with the text's UTF-8 length (4 bytes) and bytes.
QByteArray encoded(const std::optional<std::vector<Value>> &values)
{
    if (!values)
        return QByteArrayLiteral("x");
    QByteArray bytes;
    for (const Value &value : *values) {
        if (const bool *flag = std::get_if<bool>(&value)) {
            bytes += *flag ? 't' : 'f';
        } else if (const QString *text = std::get_if<QString>(&value)) {
            const QByteArray utf8 = text->toUtf8();
            const quint32 size = quint32(utf8.size());
            bytes += 's';
            bytes.append(reinterpret_cast<const char *>(&size), sizeof size);
            bytes += utf8;
        } else {
            bytes += 'n';
        }
    }
    return bytes;
}

// The answer read back, for `count` keys; nothing when it is not one.
std::optional<std::optional<std::vector<Value>>> decoded(const QByteArray &bytes, std::size_t count)
{
    if (bytes == "x")
        return std::optional<std::vector<Value>>();
    std::vector<Value> values;
    qsizetype at = 0;
    while (at < bytes.size() && values.size() < count) {
        const char kind = bytes.at(at++);
        if (kind == 't' || kind == 'f') {
            values.emplace_back(kind == 't');
        } else if (kind == 'n') {
            values.emplace_back();
        } else if (kind == 's' && bytes.size() - at >= qsizetype(sizeof(quint32))) {
            quint32 size = 0;
            std::memcpy(&size, bytes.constData() + at, sizeof size);
            at += sizeof size;
            if (bytes.size() - at < qsizetype(size))
                return std::nullopt;
            values.emplace_back(QString::fromUtf8(bytes.constData() + at, qsizetype(size)));
            at += size;
        } else {
            return std::nullopt;
        }
    }
    if (at != bytes.size() || values.size() != count)
        return std::nullopt;
    return std::optional<std::vector<Value>>(std::move(values));
}

bool writeAll(int fd, const QByteArray &bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

// The child readAhead() forked, while its answer is not yet taken or it is dropped.
struct Child {
    pid_t pid = -1;
    int answer = -1;  // the child's answer, written as soon as it has read
    std::span<const Key> keys;
};
std::mutex childMutex;
Child child;

bool singleThreaded()
{
    DIR *tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return false;
    int count = 0;
    while (const dirent *entry = ::readdir(tasks))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(tasks);
    return count == 1;
}

// The child's whole life: it reads at once, answers and ends, so that the answer is there before the
// program asks for it; dropped (or orphaned), it is ended wherever it is. Nothing of the parent's runs
// on (no exit handlers, no buffered output flushed twice).
[[noreturn]] void serve(std::span<const Key> keys, int answer, pid_t parent)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(0);
    writeAll(answer, encoded(readHere(keys)));
    ::_exit(0);
}

// Ends and reaps the child; the caller holds childMutex.
void endChild(bool kill)
{
    if (child.pid < 0)
        return;
    ::close(child.answer);
    if (kill)
        ::kill(child.pid, SIGKILL);
    while (::waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    child = Child{};
}

// The child's answer to `keys`; nothing when there is no child for them or it did not answer.
std::optional<std::optional<std::vector<Value>>> askChild(std::span<const Key> keys)
{
    const std::lock_guard lock(childMutex);
    if (child.pid < 0 || child.keys.data() != keys.data() || child.keys.size() != keys.size())
        return std::nullopt;
    QByteArray bytes;
    bool whole = false;
    // As long as a gsettings process is given to answer.
    constexpr int answerTimeoutMs = 3000;
    for (;;) {
        pollfd wait{child.answer, POLLIN, 0};
        const int ready = ::poll(&wait, 1, answerTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[4096];
        const ssize_t got = ::read(child.answer, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            whole = got == 0;
            break;
        }
        bytes.append(buffer, got);
    }
    endChild(!whole);
    return whole ? decoded(bytes, keys.size()) : std::nullopt;
}

}  // namespace

void readAhead(std::span<const Key> keys)
{
    const std::lock_guard lock(childMutex);
    if (child.pid >= 0 || !singleThreaded())
        return;
    int answer[2];
    if (::pipe2(answer, O_CLOEXEC) != 0)
        return;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(answer[0]);
        serve(keys, answer[1], parent);
    }
    ::close(answer[1]);
    if (pid < 0) {
        ::close(answer[0]);
        return;
    }
    child = Child{pid, answer[0], keys};
}

void dropReadAhead()
{
    const std::lock_guard lock(childMutex);
    // It may still be reading: nobody wants its answer.
    endChild(true);
}

std::optional<std::vector<Value>> read(std::span<const Key> keys)
{
    if (auto answer = askChild(keys))
        return std::move(*answer);
    return readHere(keys);
}

namespace {

std::optional<std::vector<Value>> readHere(std::span<const Key> keys)
{
    const Gio *gio = loaded<Gio>();
    if (!gio)
        return std::nullopt;
    std::vector<Value> values(keys.size());
    // GSettings would abort on a schema or key it does not know: each is looked up first. No schemas
    // at all is a desktop without GNOME's, which says nothing.
    GSettingsSchemaSource *source = gio->sourceGetDefault();
    if (!source)
        return values;
    // Change notices of the objects made here would go to the loop of the context current when they
    // are made; this one is never run, and ends with the read.
    GMainContext *context = gio->contextNew();
    gio->contextPush(context);
    const Dconf *dconf = readsDconf() ? loaded<Dconf>() : nullptr;
    Dconf::Client *client = dconf ? dconf->clientNew() : nullptr;
    // One settings object a schema (each watches its schema's path in the store while it lives).
    std::vector<std::pair<std::string_view, GSettings *>> opened;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        GSettingsSchema *schema = gio->sourceLookup(source, keys[i].schema, TRUE);
        if (!schema)
            continue;
        if (!gio->schemaHasKey(schema, keys[i].name)) {
            gio->schemaUnref(schema);
            continue;
        }
        if (client) {
            values[i] = valueOf(*gio, dconfValue(*gio, *dconf, client, schema, keys[i].name));
        } else {
            auto settings = std::find_if(opened.begin(), opened.end(), [&](const auto &o) { return o.first == keys[i].schema; });
            if (settings == opened.end())
                settings = opened.insert(opened.end(), {keys[i].schema, gio->settingsNew(schema, nullptr, nullptr)});
            values[i] = valueOf(*gio, gio->getValue(settings->second, keys[i].name));
        }
        gio->schemaUnref(schema);
    }
    for (const auto &[name, settings] : opened)
        gio->objectUnref(settings);
    if (client)
        gio->objectUnref(client);
    gio->contextPop(context);
    gio->contextUnref(context);
    return values;
}

}  // namespace

}  // namespace Inkbay::GioSettings
