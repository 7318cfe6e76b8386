// Decimal text to floating point and back, independent of the C locale's separators.
#pragma once

#include <string>

// Reads a number from the start of text ("." or "," separator, E or D exponent); end, when given,
// receives the position after it (text itself when there is none). Range errors set errno to ERANGE.
double ParseDouble(const char* text, const char** end = nullptr);
// True when text holds exactly one number, nothing after it.
bool StringToDouble(const char* text, double& value);
bool StringToFloat(const char* text, float& value);
// "%.1f" for whole values, "%.16e" for very large or small ones, else "%f".
void DoubleToString(std::string& out, bool commaToPoint, double value);
