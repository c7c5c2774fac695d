/*
 * Decodes the bytes before replacing characters one for one in place, so the result keeps the
 * decoded length, and malformed UTF-8 yields replacement characters, not a failure.
 */
#include "browse/ui/ShownText.h"

QString ShownText(std::string_view text)
{
    QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    for (QChar& c : shown) {
        const char16_t code = c.unicode();
        if (code == u'\t' || code == u'\n' || code == u'\r' || code == u'\v' || code == u'\f' || code == 0x2028
            || code == 0x2029)
            c = u' ';
        else if (code < 0x20 || (code >= 0x7F && code < 0xA0))
            c = QChar::ReplacementCharacter;
    }
    return shown;
}
