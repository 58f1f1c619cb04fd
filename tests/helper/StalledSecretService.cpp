// Takes the Secret Service's bus name and then never answers: every call to it waits until the caller
// gives up. Prints "owned" once the name is held; runs until it is killed.
#include <gio/gio.h>

#include <cstdio>

namespace {

// Method calls are swallowed before GDBus could answer them with an error; everything else passes.
GDBusMessage *swallowCalls(GDBusConnection *, GDBusMessage *message, gboolean incoming, gpointer)
{
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
        g_object_unref(message);
        return nullptr;
    }
    return message;
}

}  // namespace

int main()
{
    GError *error = nullptr;
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus)
        return 1;
    GVariant *reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                  "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply)
        return 1;
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    if (result != 1)  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
        return 1;
    g_dbus_connection_add_filter(bus, swallowCalls, nullptr, nullptr);
    std::puts("owned");
    std::fflush(stdout);
    GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
