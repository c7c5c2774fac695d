#pragma once

#include <string>

class CIPodLocator;

// The texts that describe the located device, as the control pane and
// merrowby-cli show them.
inline constexpr char kDeviceNotFound[] = "iPodが見つかりません";
inline constexpr char kCapacityCaption[] = "ドライブ容量     :";
inline constexpr char kFreeSpaceCaption[] = "ドライブ空き容量 :";

// "LABEL (root)" when found, else the not-found text.
std::string FormatDeviceLabelLine(const CIPodLocator& locator);
// The caption followed by the size in MB when found, else the bare caption.
std::string FormatCapacityLine(const CIPodLocator& locator);
std::string FormatFreeSpaceLine(const CIPodLocator& locator);
