#include "platform/Collation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include <memory>
#include <utility>

namespace {

// The Japanese collator, or none when the library cannot make one.
const icu::Collator* JapaneseCollator()
{
    static const std::unique_ptr<const icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale("ja"), status));
        if (U_FAILURE(status))
            made.reset();
        return std::unique_ptr<const icu::Collator>(std::move(made));
    }();
    return collator.get();
}

} // namespace

std::string MakeCollationKey(std::string_view utf8)
{
    const icu::Collator* collator = JapaneseCollator();
    if (!collator)
        return std::string(utf8);

    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    // Most keys fit at the first try; a longer one gets its exact length.
    std::string key(64, '\0');
    int32_t length = collator->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    if (length > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<size_t>(length));
        length = collator->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), length);
    }
    // The length counts a terminating zero byte, which adds nothing to the order.
    key.resize(length > 0 ? static_cast<size_t>(length) - 1 : 0);
    return key;
}

