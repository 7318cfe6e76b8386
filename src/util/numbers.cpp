#include "util/numbers.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// The overflow result: neither infinity nor the largest double.
constexpr double kOverflow = 4294967295.0;
constexpr double kSmallestNormal = 2.2250738585072014e-308;
constexpr double kLargest = 1.7976931348623157e308;

bool IsSkippable(unsigned char c) { return (c >= 1 && c <= 32) || c == 127; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

double ParseDouble(const char* text, const char** end) {
    if (end) *end = text;
    const char* p = text;
    while (IsSkippable(static_cast<unsigned char>(*p))) ++p;
    double sign = 1.0;
    if (*p == '+') {
        ++p;
    } else if (*p == '-') {
        sign = -1.0;
        ++p;
    }
    // The arithmetic below keeps its order on purpose: results are pinned, not nearest-double.
    double value = 0.0;
    bool anyDigit = false;
    while (IsDigit(*p)) {
        value = value * 10.0 + static_cast<double>(*p - '0');
        anyDigit = true;
        ++p;
    }
    if (*p == '.' || *p == ',') {
        ++p;
        double weight = 0.1;
        while (IsDigit(*p)) {
            value = value + static_cast<double>(*p - '0') * weight;
            weight = weight * 0.1;
            anyDigit = true;
            ++p;
        }
    }
    if (!anyDigit) return 0.0;
    if (end) *end = p;

    uint64_t exponent = 0;
    bool negativeExponent = false;
    if (*p == 'D' || *p == 'E' || *p == 'd' || *p == 'e') {
        const char* q = p + 1;
        if (*q == '+') {
            ++q;
        } else if (*q == '-') {
            negativeExponent = true;
            ++q;
        }
        if (!IsDigit(*q)) return sign * value;
        while (IsDigit(*q)) {
            // Saturate: anything past the limit is out of range anyway.
            if (exponent <= 0xFFFFFFFFull) exponent = exponent * 10 + static_cast<uint64_t>(*q - '0');
            ++q;
        }
        if (end) *end = q;
        if (exponent > 2147483647ull) {
            errno = ERANGE;
            return sign * kOverflow;
        }
    }
    if (negativeExponent) {
        for (uint64_t i = 0; i < exponent; ++i) {
            value = value * 0.1;
            if (value < kSmallestNormal) {
                errno = ERANGE;
                value = 0.0;
                break;
            }
            if (std::isinf(value)) break; // a mantissa beyond the double range stays infinite
        }
    } else {
        for (uint64_t i = 0; i < exponent; ++i) {
            if (value == 0.0) break; // stays 0, without error
            value = value * 10.0;
            if (value > kLargest) {
                errno = ERANGE;
                value = kOverflow;
                break;
            }
        }
    }
    return sign * value;
}

bool StringToDouble(const char* text, double& value) {
    if (!text || *text == '\0') return false;
    const char* end = text;
    value = ParseDouble(text, &end);
    return end != text && *end == '\0';
}

bool StringToFloat(const char* text, float& value) {
    if (!text || *text == '\0') return false;
    const char* end = text;
    double parsed = ParseDouble(text, &end);
    if (end == text || *end != '\0') return false;
    // Round to nearest; beyond half an ulp over FLT_MAX that is an infinity.
    const double limit = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
    if (std::fabs(parsed) >= limit)
        value = std::copysign(HUGE_VALF, static_cast<float>(parsed < 0 ? -1.0 : 1.0));
    else
        value = static_cast<float>(parsed);
    return true;
}

void DoubleToString(std::string& out, bool commaToPoint, double value) {
    int64_t truncated;
    if (std::isnan(value)) truncated = 0;
    else if (value >= 9223372036854775808.0) truncated = INT64_MAX;
    else if (value <= -9223372036854775808.0) truncated = INT64_MIN;
    else truncated = static_cast<int64_t>(value);
    bool whole = !std::isnan(value) && std::fabs(value - static_cast<double>(truncated)) <= DBL_EPSILON;

    const char* format = "%f";
    if (whole) format = "%.1f";
    else if (std::fabs(value) >= 1e12 || std::fabs(value) <= 1e-6) format = "%.16e";

    char buffer[128] = {};
    std::snprintf(buffer, 127, format, value);
    if (commaToPoint)
        for (char* p = buffer; *p; ++p)
            if (*p == ',') *p = '.';
    out = buffer;
}
