// read_amount against an oracle built another way: the text is spelled out in ASCII (any
// script's decimal digit becomes its ASCII digit, anything else outside ASCII becomes a
// character no rule accepts), matched against a regular expression of the amount grammar, and
// read with strtod. Both must refuse the same texts and accept the rest as the same double,
// bit for bit.
#include <QString>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <string>

#include "ui_common.h"

namespace {

// White space in the sense people paste it: Unicode's separators, the ASCII controls \t-\r,
// NEL, and the information separators 0x1C-0x1F.
bool oracle_space(char32_t c) {
    return QChar::isSpace(c) || (c >= 0x1C && c <= 0x1F);
}

std::optional<double> oracle(const QString& text) {
    std::u32string in = text.toStdU32String();
    std::size_t begin = 0, end = in.size();
    while (begin < end && oracle_space(in[begin])) {
        ++begin;
    }
    while (end > begin && oracle_space(in[end - 1])) {
        --end;
    }
    std::string ascii;
    for (std::size_t i = begin; i < end; ++i) {
        const char32_t c = in[i];
        if (QChar::isDigit(c)) {
            ascii += static_cast<char>('0' + QChar::digitValue(c));
        } else if (c < 0x80 && c != '\0') {
            ascii += static_cast<char>(c);
        } else {
            ascii += '#';
        }
    }
    static const std::regex grammar(
        R"(^[+-]?([0-9](_?[0-9])*(\.([0-9](_?[0-9])*)?)?|\.[0-9](_?[0-9])*)([eE][+-]?[0-9](_?[0-9])*)?$)");
    if (!std::regex_match(ascii, grammar)) {
        return std::nullopt;
    }
    std::string plain;
    for (char c : ascii) {
        if (c != '_') {
            plain += c;
        }
    }
    const double value = std::strtod(plain.c_str(), nullptr);
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The regular expression engine recurses per character; amounts are short anyway.
    if (size > 200) {
        return 0;
    }
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto got = read_amount(text);
    const auto want = oracle(text);
    if (got.has_value() != want.has_value() || (got && std::memcmp(&*got, &*want, sizeof(double)) != 0)) {
        std::fprintf(stderr, "read_amount(\"%s\") = %s, oracle %s\n", text.toUtf8().constData(),
                     got ? std::to_string(*got).c_str() : "refused",
                     want ? std::to_string(*want).c_str() : "refused");
        std::abort();
    }
    return 0;
}
