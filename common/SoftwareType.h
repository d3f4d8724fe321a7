#pragma once

// The operating modes the software type selects (the registry's "SoftwareType"), and their
// texts: one definition for the program, the dock frames and the about box.

#include <QString>

namespace vx8::SoftwareType {

inline constexpr int Normal = 10;
inline constexpr int Shop = 100;
inline constexpr int FlashOnly = 200;
inline constexpr int DownloadAndFlashOnly = 201;
inline constexpr int FlashAndCalOnly = 202;
inline constexpr int SerialNumberUpdate = 300;
inline constexpr int QC = 999;

// True for the seven types the program knows.
bool isKnown(long long type);
// Suffix of the main window caption (" (SHOP)", ...); empty for Normal and unknown types.
QString captionSuffix(int type);
// Suffix of the about box's product label (" (Flash Only)", ...); empty for Normal and unknown types.
QString aboutSuffix(int type);

} // namespace vx8::SoftwareType
