// The order of the utility library's sets of wide strings: by 16-bit code units, a string before its
// own extensions. Where wchar_t holds 32 bits, a character above 0xFFFF compares as its surrogate pair,
// so both targets sort alike.
#pragma once

#include <set>
#include <string>
#include <type_traits>

struct WideStringLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        if constexpr (sizeof(wchar_t) == 2) {
            return a < b;
        } else {
            Units x(a), y(b);
            for (;;) {
                const unsigned long u = x.Next(), v = y.Next();
                if (u != v) return u < v; // the end (kEnd) sorts before every unit
                if (u == kEnd) return false;
            }
        }
    }

private:
    static constexpr unsigned long kEnd = 0; // units are offset by one, so 0 marks the end

    // The string's UTF-16 units, one at a time.
    class Units {
    public:
        explicit Units(const std::wstring& s) : s_(s) {}
        unsigned long Next() {
            if (low_) {
                const unsigned long unit = low_;
                low_ = 0;
                return unit + 1;
            }
            if (at_ == s_.size()) return kEnd;
            const unsigned long c = static_cast<unsigned long>(static_cast<std::make_unsigned_t<wchar_t>>(s_[at_++]));
            if (c <= 0xFFFF) return c + 1;
            // Beyond the last plane nothing maps to a pair; such a value sorts above every unit.
            if (c > 0x10FFFF) return c + 1;
            low_ = 0xDC00 + ((c - 0x10000) & 0x3FF);
            return 0xD800 + ((c - 0x10000) >> 10) + 1;
        }

    private:
        const std::wstring& s_;
        size_t at_ = 0;
        unsigned long low_ = 0;
    };
};

using WideStringSet = std::set<std::wstring, WideStringLess>;
