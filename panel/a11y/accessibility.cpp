#include "panel/a11y/accessibility.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "panel/a11y/text_access.h"

namespace tavio::a11y {

QAccessibleInterface* Make(const QString& /*className*/, QObject* object) {
    // Asked first for the object's most derived class: the answer covers every subclass.
    if (auto* line = qobject_cast<QLineEdit*>(object)) return new LineEditAccessible(line);
    if (auto* plain = qobject_cast<QPlainTextEdit*>(object)) return new PlainTextAccessible(plain);
    return nullptr;
}

void Install() {
    // Factories installed later are asked first: this one comes before Qt's own widgets'.
    static const bool installed = (QAccessible::installFactory(Make), true);
    (void)installed;
}

}  // namespace tavio::a11y
