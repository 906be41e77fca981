// Colours chosen against the background they are drawn on: the contrast ratio of two colours
// (relative luminance, as the accessibility guidelines define it) and a colour moved towards
// black or white until it reaches a ratio against every background it is drawn on.
#pragma once

#include <QColor>
#include <initializer_list>

namespace tavio::views {

// Text needs 4.5:1 against its background, marks (circles, underlines, arrows) 3:1.
inline constexpr double kTextContrast = 4.5;
inline constexpr double kMarkContrast = 3.0;

double Luminance(const QColor& colour);
double ContrastRatio(const QColor& a, const QColor& b);
// Whether the background is dark (text on it is light).
bool IsDark(const QColor& background);

// `wanted`, darkened (on light backgrounds) or lightened (on dark ones) in small steps until
// its contrast against each of `backgrounds` is at least `ratio`; its hue is kept as far as
// the ratio allows. The backgrounds are all light or all dark.
QColor Legible(const QColor& wanted, std::initializer_list<QColor> backgrounds, double ratio);

// `a` mixed with `b`: 0 gives a, 1 gives b.
QColor Mix(const QColor& a, const QColor& b, double amount);

}  // namespace tavio::views
