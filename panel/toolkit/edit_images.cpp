#include "edit_images.h"

#include <QWidget>
#include <tuple>

#include "controls.h"

namespace tk {

// Everything the pixels of an edit box without the focus depend on.
struct EditImages::Look {
    QString text;
    Mark mark;
    QRgb fill;
    QSize size;
    qreal scale;
    int font;
    qint64 palette;
    qreal ratio;
    unsigned style;
    bool active;

    bool operator<(const Look& o) const {
        const auto tie = [](const Look& l) {
            return std::tuple(l.size.width(), l.size.height(), l.mark, l.fill, l.scale, l.font,
                              l.palette, l.ratio, l.style, l.active);
        };
        if (tie(*this) != tie(o)) return tie(*this) < tie(o);
        return text < o.text;
    }
};

namespace {

// A hidden widget paints with its palette's active colours whatever its window: for the look
// of a box in a window that is not active, the inactive colours stand in for the active ones.
QPalette InactiveAsActive(const QPalette& palette) {
    QPalette p = palette;
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = static_cast<QPalette::ColorRole>(role);
        if (r == QPalette::NoRole) continue;
        p.setBrush(QPalette::Active, r, palette.brush(QPalette::Inactive, r));
    }
    return p;
}

}  // namespace

EditImages::EditImages(QWidget* owner) : QObject(owner), m_owner(owner) {}

EditImages* EditImages::Of(QWidget* widget) {
    QWidget* window = widget->window();
    for (QObject* child : window->children())
        if (auto* images = dynamic_cast<EditImages*>(child)) return images;
    return new EditImages(window);
}

EditControl* EditImages::Stamp(unsigned style) {
    EditControl*& stamp = m_stamps[style];
    if (!stamp) {
        stamp = new EditControl(m_owner, style);
        stamp->MakeStamp();
        stamp->setFocusPolicy(Qt::NoFocus);
        stamp->setAttribute(Qt::WA_DontShowOnScreen);
        stamp->hide();
    }
    return stamp;
}

int EditImages::FontId(const QFont& font) {
    for (std::size_t i = 0; i < m_fonts.size(); ++i)
        if (m_fonts[i] == font) return static_cast<int>(i);
    m_fonts.push_back(font);
    return static_cast<int>(m_fonts.size() - 1);
}

const QImage& EditImages::ImageOf(const QString& text, Mark mark, const QColor& fill,
                                  const QSize& size, qreal scale, const QFont& font,
                                  const QPalette& palette, unsigned style, bool active) {
    const qreal ratio = m_owner->devicePixelRatioF();
    Look look{text,
              mark,
              fill.isValid() ? fill.rgba() : 0,
              size,
              scale,
              FontId(font),
              palette.cacheKey(),
              ratio,
              style,
              active};
    if (const auto found = m_images.find(look); found != m_images.end()) return found->second;
    // Each box has a few hundred looks (256 texts, marked or not); texts and marks come and go.
    if (m_images.size() >= 4096) m_images.clear();
    EditControl* stamp = Stamp(style);
    const QPalette colours = active ? palette : InactiveAsActive(palette);
    // Setting an equal font or palette again would still make the stamp lay out its text anew.
    if (stamp->font() != font) stamp->setFont(font);
    if (stamp->palette() != colours) stamp->setPalette(colours);
    if (stamp->size() != size) stamp->resize(size);
    stamp->SetFill(fill);
    stamp->SetScale(scale);
    stamp->SetMark(mark);
    stamp->SetTextQuietly(text);
    // The screen's own format: opaque, so that text is drawn as it is on the window.
    QImage image(size * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(fill.isValid() ? fill : colours.color(QPalette::Active, QPalette::Window));
    stamp->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return m_images.emplace(std::move(look), std::move(image)).first->second;
}

}  // namespace tk
