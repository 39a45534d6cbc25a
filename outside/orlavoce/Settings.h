// The reader's control-panel values and voice list in the registry.
#pragma once

namespace orlavoce {

// Writes the reader's own values, control-panel values and voice list into
// the registry, each only where it is missing, so that what the user (or a
// test) set stays: its version "4.0.0" and, when its library lies below the
// device root (installed on the device), its folder there as CorePath; the
// active mode "Beginner", that mode's speech and text values, and espeak-ng's
// English voice as module 1, voice 1.
void WriteDefaultSettings();

}  // namespace orlavoce
