#include "platform/TextFold.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>

#include <algorithm>
#include <cstdint>

namespace {

bool IsAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The letters A-Z in lower case, every other byte as it stands: all that
// NFKC_Casefold changes in ASCII.
std::string FoldAscii(std::string_view text)
{
    std::string folded(text);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

// The library's NFKC_Casefold, or none when it cannot give one.
const icu::Normalizer2* CaseAndWidthFold()
{
    static const icu::Normalizer2* const fold = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* made = icu::Normalizer2::getNFKCCasefoldInstance(status);
        return U_SUCCESS(status) ? made : nullptr;
    }();
    return fold;
}

} // namespace

std::string FoldText(std::string_view utf8)
{
    // Most tags of a Western collection are ASCII; they need no tables.
    if (IsAscii(utf8))
        return FoldAscii(utf8);
    const icu::Normalizer2* fold = CaseAndWidthFold();
    if (fold == nullptr || utf8.size() > static_cast<size_t>(INT32_MAX))
        return FoldAscii(utf8);
    std::string folded;
    folded.reserve(utf8.size());
    icu::StringByteSink<std::string> sink(&folded);
    UErrorCode status = U_ZERO_ERROR;
    fold->normalizeUTF8(0, icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())), sink, nullptr, status);
    return U_SUCCESS(status) ? folded : FoldAscii(utf8);
}
