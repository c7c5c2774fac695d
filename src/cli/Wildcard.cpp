#include "cli/Wildcard.h"

#include <unicode/utf8.h>

namespace {

std::u32string CodePoints(const std::string& text)
{
    std::u32string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        out.push_back(c < 0 ? 0xFFFD : static_cast<char32_t>(c));
    }
    return out;
}

char32_t Fold(char32_t c)
{
    return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c;
}

// Steps between two looks at the abort flag: a look is cheap, but not free.
constexpr uint32_t kStepsBetweenLooks = 1U << 16;

} // namespace

bool Wildcard::Element::Accepts(char32_t c) const
{
    if (kind == Kind::Any)
        return true;
    const char32_t folded = Fold(c);
    bool found = false;
    for (const Range& range : ranges)
        found = found || (folded >= range.low && folded <= range.high);
    return found != negate;
}

std::string Wildcard::Parse(const std::string& pattern)
{
    m_elements.clear();
    const std::u32string points = CodePoints(pattern);
    const size_t size = points.size();
    // The character at p as it stands, moving p past it and its \, if any.
    const auto Literal = [&](size_t& p) {
        if (points[p] == U'\\' && p + 1 < size)
            ++p;
        return Fold(points[p++]);
    };
    for (size_t p = 0; p < size;) {
        const char32_t c = points[p];
        if (c == U'*') {
            ++p;
            // A run of stars is one star.
            if (m_elements.empty() || m_elements.back().kind != Element::Kind::Star)
                m_elements.push_back({Element::Kind::Star, false, {}});
        } else if (c == U'?') {
            ++p;
            m_elements.push_back({Element::Kind::Any, false, {}});
        } else if (c == U'[') {
            Element set{Element::Kind::Set, false, {}};
            size_t q = p + 1;
            if (q < size && (points[q] == U'!' || points[q] == U'^')) {
                set.negate = true;
                ++q;
            }
            bool first = true;
            while (q < size && (first || points[q] != U']')) {
                first = false;
                const char32_t low = Literal(q);
                if (q + 1 < size && points[q] == U'-' && points[q + 1] != U']') {
                    ++q;
                    set.ranges.push_back({low, Literal(q)});
                } else {
                    set.ranges.push_back({low, low});
                }
            }
            if (q >= size) {
                m_elements.clear();
                return "[ に ] がありません";
            }
            p = q + 1;
            m_elements.push_back(std::move(set));
        } else {
            const char32_t literal = Literal(p);
            m_elements.push_back({Element::Kind::Set, false, {{literal, literal}}});
        }
    }
    return "";
}

bool Wildcard::Matches(const std::string& textBytes, const std::atomic<int32_t>* abort) const
{
    const std::u32string text = CodePoints(textBytes);
    const size_t count = m_elements.size();
    constexpr size_t kNone = static_cast<size_t>(-1);
    // After a star, where the pattern goes on and the text it was last tried at.
    size_t afterStar = kNone;
    size_t starText = 0;
    size_t p = 0;
    uint32_t steps = 0;
    for (size_t t = 0; t < text.size();) {
        if (++steps == kStepsBetweenLooks) {
            steps = 0;
            if (abort != nullptr && abort->load(std::memory_order_relaxed) != 0)
                return false;
        }
        if (p < count && m_elements[p].kind == Element::Kind::Star) {
            afterStar = ++p;
            starText = t;
        } else if (p < count && m_elements[p].Accepts(text[t])) {
            ++p;
            ++t;
        } else if (afterStar != kNone) {
            // The last star takes one character more; earlier stars need
            // never change, as the last one can take whatever they would.
            p = afterStar;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < count && m_elements[p].kind == Element::Kind::Star)
        ++p;
    return p == count;
}
