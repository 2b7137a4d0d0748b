#pragma once

#include "pravel/alerts/AlertWindowState.h"

// The eight alert windows by number: what each is called and what kind of list it keeps. The
// widgets add their colours; the headless mode and the announcements need no more than this.
struct TAlertWindowInfo
{
    const char *Caption;
    TAlertWindowKind Kind;
};

inline constexpr int AlertWindowCount = 8;

// Window 1 … 8; nullptr for any other number.
const TAlertWindowInfo *AlertWindowInfo(int windowNumber);

// "quickstrike", "bollinger" or "symbol-only", as scripts read it.
const char *AlertWindowKindName(TAlertWindowKind kind);
