#pragma once

#include <QProcessEnvironment>
#include <QStringList>

// The platform plugins to ask Qt for, or empty to leave Qt its own choice. On a Wayland session
// the desk goes through XWayland when an X display is at hand, with Wayland as the fallback: a
// Wayland client can neither learn nor set its windows' places, and the layout of the windows is
// the point of the desk. A platform the user chose (QT_QPA_PLATFORM, -platform) is left alone.
QString PreferredPlatform(const QStringList &arguments, const QProcessEnvironment &environment);
