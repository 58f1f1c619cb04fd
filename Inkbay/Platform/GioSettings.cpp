// Before any Qt header: GIO's headers name a structure member "signals", which Qt defines away.
#include <gio/gio.h>

#include "Inkbay/Platform/GioSettings.h"

#include <dlfcn.h>

#include <algorithm>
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

}  // namespace

std::optional<std::vector<Value>> read(std::span<const Key> keys)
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

}  // namespace Inkbay::GioSettings
