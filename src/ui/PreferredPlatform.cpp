/*
 * Chooses in order of priority: a platform already given wins, then the session must be Wayland
 * with an X display.
 */
#include "ui/PreferredPlatform.h"

QString PreferredPlatform(const QStringList &arguments, const QProcessEnvironment &environment)
{
    // A variable that is set but empty counts as not given.
    const auto given = [&environment](const char *name) {
        return !environment.value(QLatin1String(name)).isEmpty();
    };
    if (given("QT_QPA_PLATFORM") || arguments.contains(QLatin1String("-platform")) ||
        arguments.contains(QLatin1String("--platform")))
        return {};
    const bool wayland =
        given("WAYLAND_DISPLAY") ||
        environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland");
    if (!wayland || !given("DISPLAY"))
        return {};
    // Qt tries the listed plugins from left to right.
    return QStringLiteral("xcb;wayland");
}
