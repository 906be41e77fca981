#include "panel/views/contrast.h"

#include <algorithm>
#include <cmath>

namespace tavio::views {

namespace {

double Channel(int value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

double Luminance(const QColor& colour) {
    const QColor c = colour.toRgb();
    return 0.2126 * Channel(c.red()) + 0.7152 * Channel(c.green()) + 0.0722 * Channel(c.blue());
}

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool IsDark(const QColor& background) {
    // Where black and white text would have equal contrast.
    return Luminance(background) < 0.179;
}

QColor Mix(const QColor& a, const QColor& b, double amount) {
    const QColor x = a.toRgb(), y = b.toRgb();
    const auto mix = [amount](int p, int q) {
        return static_cast<int>(std::lround(p + (q - p) * amount));
    };
    return QColor(mix(x.red(), y.red()), mix(x.green(), y.green()), mix(x.blue(), y.blue()));
}

QColor Legible(const QColor& wanted, std::initializer_list<QColor> backgrounds, double ratio) {
    if (backgrounds.size() == 0) return wanted;
    const QColor target = IsDark(*backgrounds.begin()) ? QColor(Qt::white) : QColor(Qt::black);
    const auto enough = [&](const QColor& c) {
        return std::all_of(backgrounds.begin(), backgrounds.end(),
                           [&](const QColor& b) { return ContrastRatio(c, b) >= ratio; });
    };
    // Towards black or white in steps of 1/64: the first that reaches the ratio.
    for (int step = 0; step <= 64; ++step) {
        const QColor c = Mix(wanted, target, step / 64.0);
        if (enough(c)) return c;
    }
    return target;
}

}  // namespace tavio::views
