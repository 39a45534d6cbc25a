// The reader's control-panel values and voice list in the registry.
#pragma once

#include "outside/orlavoce/Voice.h"

namespace orlavoce {

// Writes the reader's own values, control-panel values and voice list into
// the registry, each only where it is missing, so that what the user (or a
// test) set stays: its version "4.0.0" and, when its library lies below the
// device root (installed on the device), its folder there as CorePath; the
// active mode "Beginner", that mode's speech and text values, and espeak-ng's
// English voice as module 1, voice 1.
void WriteDefaultSettings();

// The user's voice as the control panel holds it: the active mode's TTS
// `Speed`, `Pitch` and `Volume` (each 10 when missing or not a number;
// values above 20 count as 20).
Voice ReadUserVoice();

}  // namespace orlavoce
