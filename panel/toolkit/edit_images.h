// Images of edit boxes as they look without the keyboard focus, one per look, so that a box
// or cell that only the program writes is repainted by copying an image instead of laying out
// and drawing its text, frame and mark again.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QPalette>
#include <QSize>
#include <QString>
#include <map>
#include <vector>

#include "toolkit.h"

class QWidget;

namespace tk {

class EditControl;

class EditImages : public QObject {
  public:
    // Renders with hidden edit boxes that are children of `owner`, so that they take its
    // palette and style; deleted with it.
    explicit EditImages(QWidget* owner);

    // An edit box of `style` without the focus, with its text shown from the start (it
    // fits), at `size` in `font` and `palette`, in a window that is active or not.
    const QImage& ImageOf(const QString& text, Mark mark, const QColor& fill, const QSize& size,
                          qreal scale, const QFont& font, const QPalette& palette, unsigned style,
                          bool active);
    // A hidden edit box of `style` for measuring and rendering.
    EditControl* Stamp(unsigned style);
    // The images of the window that `widget` is in: made with the first call.
    static EditImages* Of(QWidget* widget);

  private:
    struct Look;
    int FontId(const QFont& font);

    QWidget* m_owner;
    std::map<unsigned, EditControl*> m_stamps;
    std::map<Look, QImage> m_images;
    std::vector<QFont> m_fonts;  // by FontId
};

}  // namespace tk
