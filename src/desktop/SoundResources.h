#pragma once

// The sounds built into the program beside the alert chime (TAlertSound::SoundUrl), each made at
// build time by chime/MakeChime.cpp.

// The feed's loss: a falling two-tone call, lower than the chime, sounded twice.
inline constexpr char FeedLostSoundUrl[] = "qrc:/sounds/feed-lost.wav";
