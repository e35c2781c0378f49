// amount_to_text writes what read_amount reads back as the same double, bit for bit, for every
// finite double; and it keeps its layout: plain with a decimal point for 1e-4 <= |x| < 1e16
// and for zero, exponent form otherwise.
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size != sizeof(double)) {
        return 0;
    }
    double value;
    std::memcpy(&value, data, sizeof value);
    if (!std::isfinite(value)) {
        return 0;
    }
    const QString text = amount_to_text(value);
    const auto back = read_amount(text);
    const double magnitude = std::fabs(value);
    const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16);
    const bool laid_out = plain ? (!text.contains(QLatin1Char('e')) && text.contains(QLatin1Char('.')))
                                : text.contains(QLatin1Char('e'));
    if (!back || std::memcmp(&*back, &value, sizeof value) != 0 || !laid_out) {
        std::fprintf(stderr, "amount_to_text(%.17g) = \"%s\" reads back as %s\n", value,
                     text.toUtf8().constData(), back ? std::to_string(*back).c_str() : "refused");
        std::abort();
    }
    return 0;
}
