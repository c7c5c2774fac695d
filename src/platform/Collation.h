#pragma once

#include <string>
#include <string_view>

// Locale-aware order of UTF-8 texts, by the collation of the Japanese locale:
// Latin before kana before kanji, lower case before upper case, and some
// texts that differ in bytes ranked equal (あ and ア, ABC and ＡＢＣ).
//
// One collator serves the whole process. It is made on first use (C++ makes
// that first use safe from any thread) and only its read-only operations are
// used afterwards, which the collation library allows from several threads at
// once; so the function may be called from any thread. Should the locale's
// collation be unavailable, texts are ordered by their bytes instead.

// Bytes that compare, as unsigned bytes (std::string's operator<), the way the
// text collates; equal keys mean equally ranked texts. Meant for sorting many
// texts: each key is made once and every later comparison is a byte compare.
std::string MakeCollationKey(std::string_view utf8);
