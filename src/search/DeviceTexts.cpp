/*
 * Builds the device pane's text lines from the locator's current state, keeping nothing between
 * calls. Both size lines go through one helper, so they differ only in caption and byte count.
 */
#include "search/DeviceTexts.h"

#include "platform/Megabytes.h"
#include "search/CIPodLocator.h"

namespace {

std::string SizeLine(const char* caption, bool found, uint64_t bytes)
{
    return found ? std::string(caption) + " " + std::to_string(ToMegabytes(bytes)) + " MB" : caption;
}

} // namespace

std::string FormatDeviceLabelLine(const CIPodLocator& locator)
{
    return locator.IsFound() ? locator.GetVolumeLabel() + " (" + locator.GetRootPath() + ")" : kDeviceNotFound;
}

std::string FormatCapacityLine(const CIPodLocator& locator)
{
    // The byte count is fetched even when no device is found; SizeLine then ignores it.
    return SizeLine(kCapacityCaption, locator.IsFound(), locator.GetTotalBytes());
}

std::string FormatFreeSpaceLine(const CIPodLocator& locator)
{
    return SizeLine(kFreeSpaceCaption, locator.IsFound(), locator.GetFreeBytes());
}
