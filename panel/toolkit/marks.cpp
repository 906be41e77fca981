// How marks and lights are drawn. A mark tints the control and adds a shape of its own (a
// frame, a dashed frame, a thick frame, a bar, a corner), so that no mark is told by colour
// alone; its colours are chosen for the palette, light or dark.
#include <QPainterPath>
#include <QPalette>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <algorithm>
#include <cmath>
#include <vector>

#include "controls.h"

namespace tk {

namespace {

// Colours are 0xRRGGBB without alpha; QColor makes them opaque. Each mark has two line colours
// because one that stands out on a light background would sink into a dark one.
struct MarkHues {
    QRgb hue;        // mixed into the background for the tint
    QRgb lineLight;  // line on a light palette
    QRgb lineDark;   // line on a dark palette
};

MarkHues HuesOf(Mark mark) {
    switch (mark) {
        case Mark::Changed: return {0xffc107, 0x7a5c00, 0xffe082};
        case Mark::Read: return {0x42a5f5, 0x0d47a1, 0x90caf9};
        case Mark::Written: return {0xef5350, 0xb71c1c, 0xef9a9a};
        case Mark::Current: return {0x66bb6a, 0x1b5e20, 0xa5d6a7};
        case Mark::Breakpoint: return {0xab47bc, 0x6a1b9a, 0xce93d8};
        case Mark::StopAddress: return {0x26c6da, 0x00555f, 0x80deea};
        case Mark::None: break;
    }
    return {0, 0, 0};
}

// Moves each channel from `a` towards `b` by the share `t`: 0 gives `a`, 1 gives `b`. Green 255
// mixed with 193 at 0.35 is 233.3, rounded to 233. The result is opaque.
QColor Mix(const QColor& a, const QColor& b, double t) {
    const auto mix = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

// WCAG's relative luminance and contrast ratio.
double Luminance(const QColor& c) {
    const auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

int FocusRingWidth(qreal scale) {
    return std::max(2, static_cast<int>(std::lround(2 * scale)));
}

QColor FocusColour(const QPalette& palette) {
    const auto colour = [&](QPalette::ColorRole role) {
        return palette.color(QPalette::Active, role);
    };
    const QColor window = colour(QPalette::Window), button = colour(QPalette::Button);
    // What the ring lies on or replaces: the faces (Fusion's buttons are a gradient up to some
    // 170 % of the button colour on a dark palette), Fusion's outlines (its window colour
    // darkened by 140 %), group boxes' interiors, selected text, the marks' tints.
    std::vector<QColor> under = {window,
                                 colour(QPalette::Base),
                                 colour(QPalette::AlternateBase),
                                 button,
                                 window.darker(140),
                                 window.darker(110),
                                 window.lighter(115),
                                 button.darker(108),
                                 button.lighter(130),
                                 button.lighter(175),
                                 colour(QPalette::Highlight)};
    for (Mark mark : {Mark::Changed, Mark::Read, Mark::Written, Mark::Current, Mark::Breakpoint,
                      Mark::StopAddress})
        under.push_back(ColoursOf(mark, palette).tint);
    // The palette's highlight, taken towards the text colour until it stands out from all
    // of them (a little above 3 : 1, so that rounding in drawing cannot take it below).
    const QColor highlight = colour(QPalette::Highlight), text = colour(QPalette::WindowText);
    for (int step = 0; step <= 20; ++step) {
        const QColor c = Mix(highlight, text, step / 20.0);
        if (std::all_of(under.begin(), under.end(),
                        [&](const QColor& u) { return Contrast(c, u) >= 3.05; }))
            return c;
    }
    return text;
}

void PaintFocusRing(QPainter& painter, const QRect& rect, const QPalette& palette, int width) {
    if (rect.isEmpty() || width <= 0) return;
    const QColor colour = FocusColour(palette);
    const int w = std::min({width, rect.width() / 2, rect.height() / 2});
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), w), colour);
    painter.fillRect(QRect(rect.left(), rect.bottom() + 1 - w, rect.width(), w), colour);
    painter.fillRect(QRect(rect.left(), rect.top() + w, w, rect.height() - 2 * w), colour);
    painter.fillRect(QRect(rect.right() + 1 - w, rect.top() + w, w, rect.height() - 2 * w), colour);
    painter.restore();
}

// The colours of the palette's current group: a window that is not active shows its marks
// and lamps in the inactive colours.
bool IsDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

MarkColours ColoursOf(Mark mark, const QPalette& palette) {
    if (mark == Mark::None) return {};
    const MarkHues hues = HuesOf(mark);
    const bool dark = IsDark(palette);
    const QColor base = palette.color(QPalette::Base);
    return {Mix(base, QColor(hues.hue), dark ? 0.30 : 0.35),
            QColor(dark ? hues.lineDark : hues.lineLight)};
}

void TintOver(QPainter& painter, const QRect& rect, Mark mark, const QPalette& palette) {
    const QColor base = palette.color(QPalette::Base);
    const QColor tint = ColoursOf(mark, palette).tint;
    const bool dark = IsDark(palette);
    // Per channel: multiply gives base * s, screen gives 1 - (1 - base)(1 - s); s is chosen so
    // that the base becomes the tint.
    const auto channel = [dark](int b, int t) {
        const double bf = b / 255.0, tf = t / 255.0;
        double sf =
            dark ? (bf >= 1.0 ? 0.0 : 1.0 - (1.0 - tf) / (1.0 - bf)) : (bf <= 0.0 ? 1.0 : tf / bf);
        sf = std::clamp(sf, 0.0, 1.0);
        return static_cast<int>(std::lround(sf * 255.0));
    };
    const QColor s(channel(base.red(), tint.red()), channel(base.green(), tint.green()),
                   channel(base.blue(), tint.blue()));
    painter.save();
    painter.setCompositionMode(dark ? QPainter::CompositionMode_Screen
                                    : QPainter::CompositionMode_Multiply);
    painter.fillRect(rect, s);
    painter.restore();
}

void PaintMarkShape(QPainter& painter, const QRect& rect, Mark mark, const QPalette& palette,
                    qreal scale) {
    if (mark == Mark::None || rect.isEmpty()) return;
    const QColor line = ColoursOf(mark, palette).line;
    const int thin = std::max(1, static_cast<int>(std::lround(scale)));
    const int thick = std::max(2, static_cast<int>(std::lround(2 * scale)));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const auto frame = [&](int width, Qt::PenStyle style) {
        QPen pen(line, width, style, Qt::SquareCap, Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const int inset = width / 2;
        painter.drawRect(rect.adjusted(inset, inset, -inset - (width % 2 ? 1 : 0),
                                       -inset - (width % 2 ? 1 : 0)));
    };
    switch (mark) {
        case Mark::Changed: frame(thin, Qt::SolidLine); break;
        case Mark::Read: frame(thin, Qt::DashLine); break;
        case Mark::Written: frame(thick, Qt::SolidLine); break;
        case Mark::Current:
            // A frame and a bar under the digits, where no stroke of them lies.
            frame(thin, Qt::SolidLine);
            painter.fillRect(
                QRect(rect.left(), rect.bottom() + 1 - (thick + thin), rect.width(), thick + thin),
                line);
            break;
        case Mark::StopAddress:
            // A frame and a bar over the digits, where no stroke of them lies: the bar of the
            // current instruction turned upside down.
            frame(thin, Qt::SolidLine);
            painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), thick + thin), line);
            break;
        case Mark::Breakpoint: {
            frame(thin, Qt::SolidLine);
            const int side = std::max(4, rect.height() / 2);
            QPainterPath corner;
            corner.moveTo(rect.topRight() + QPoint(1, 0));
            corner.lineTo(rect.topRight() + QPoint(1 - side, 0));
            corner.lineTo(rect.topRight() + QPoint(1, side));
            corner.closeSubpath();
            painter.fillPath(corner, line);
            break;
        }
        case Mark::None: break;
    }
    painter.restore();
}

// ---------------------------------------------------------------------------------------------
// Check boxes

QRect CheckControl::TickBox() const {
    // The style's indicator, scaled but kept square and within the control: 14 pixels at scale 1.5
    // would be 21, but a control 18 high limits it to 18. PaintContents places the caption from
    // this box.
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect indicator = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    const int side =
        std::min({static_cast<int>(std::lround(indicator.width() * Scale())), width(), height()});
    return QRect(static_cast<int>(std::lround(indicator.left() * Scale())), (height() - side) / 2,
                 side, side);
}

// At 100 % Qt paints the box. At other zooms the tick, the caption and the focus frame are drawn
// one by one, since the style's own indicator size does not follow Scale().
void CheckControl::PaintContents(QPaintEvent* event) {
    if (Scale() == 1.0) return QCheckBox::paintEvent(event);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect indicator = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    const QRect contents = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
    const QRect box = TickBox();
    QStylePainter painter(this);
    QStyleOptionButton tick = option;
    tick.rect = box;
    painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, tick);
    // right() is the last pixel of the indicator, hence the 1: an indicator ending at 13 and
    // contents starting at 18 leave 4 pixels, 6 at scale 1.5.
    const int gap =
        static_cast<int>(std::lround((contents.left() - indicator.right() - 1) * Scale()));
    QStyleOptionButton caption = option;
    caption.rect = QRect(box.right() + 1 + gap, 0, width() - box.right() - 1 - gap, height());
    painter.drawControl(QStyle::CE_CheckBoxLabel, caption);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        // Copies only the common base part, such as state and palette, and keeps the focus
        // option's own type. It also copies the rectangle, so `rect` is set afterwards.
        focus.QStyleOption::operator=(option);
        focus.rect = caption.rect;
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

// ---------------------------------------------------------------------------------------------
// Lights

QColor LightControl::LitColour(const QPalette& palette, QPalette::ColorGroup /*group*/) {
    return IsDark(palette) ? QColor(0x4c, 0xff, 0x4c) : QColor(0x0a, 0x7d, 0x0a);
}

QColor LightControl::UnlitColour(const QPalette& palette, QPalette::ColorGroup group) {
    return palette.color(group, QPalette::Base);
}

void LightControl::DrawLamp(QPainter& painter) const {
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect indicator = style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, this);
    // The lamp has the size of Qt's radio indicator at 100 % and grows with the zoom.
    const int side =
        std::min({static_cast<int>(std::lround(indicator.width() * Scale())), width(), height()});
    const QRectF lamp(indicator.left() + 0.5, (height() - side) / 2 + 0.5, side - 1.0, side - 1.0);
    const QPalette& p = palette();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The same enabled or not (a light is disabled: only the program switches it); in a window
    // that is not active, in the palette's inactive colours.
    const QPalette::ColorGroup group = isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    const QColor ring = p.color(group, QPalette::WindowText);
    painter.setPen(QPen(Mix(ring, p.color(group, QPalette::Window), 0.45), 1.0));
    painter.setBrush(isChecked() ? LitColour(p, group) : UnlitColour(p, group));
    painter.drawEllipse(lamp);
}

void LightControl::PaintContents(QPaintEvent* /*event*/) {
    // What Control's paint laid beneath the lamp: the mark's tint or the fill.
    const QColor under = GetMark() != Mark::None ? ColoursOf(GetMark(), palette()).tint : Fill();
    QPainter painter(this);
    if (!under.isValid()) return DrawLamp(painter);  // over whatever lies beneath
    const qreal ratio = devicePixelRatioF();
    const LampKey key{under.rgba(), size(), palette().cacheKey(), Scale(), ratio, isActiveWindow()};
    if (!(key == m_lampKey)) {
        m_lampKey = key;
        m_lamps[0] = m_lamps[1] = QImage();
    }
    QImage& lamp = m_lamps[isChecked() ? 1 : 0];
    if (lamp.isNull()) {
        lamp = QImage(size() * ratio, QImage::Format_RGB32);
        lamp.setDevicePixelRatio(ratio);
        lamp.fill(under);
        QPainter on(&lamp);
        DrawLamp(on);
    }
    painter.drawImage(0, 0, lamp);
}

}  // namespace tk
