#include "panel/a11y/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QWidget>

#include "panel/a11y/announce.h"
#include "panel/a11y/grid_access.h"
#include "panel/a11y/text_access.h"
#include "panel/toolkit/controls.h"

namespace tavio::a11y {

namespace {

// A radio button; a light of the panel is one that shows a state and that nobody can switch.
// It ignores clicks and keys (the widget is disabled), but is no less readable for that. Made
// for every radio button, as Qt asks for the interface while the widget is still being built.
class RadioAccessible : public QAccessibleWidget {
  public:
    explicit RadioAccessible(QRadioButton* button)
        : QAccessibleWidget(button, QAccessible::RadioButton) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<QRadioButton*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = static_cast<QRadioButton*>(widget())->isChecked();
        if (dynamic_cast<tk::LightControl*>(widget())) {
            s.disabled = false;
            s.readOnly = true;
        }
        return s;
    }
};

bool IsLive(const QObject* object) {
    return object && object->property(tk::kLiveTextProperty).toBool();
}

// A label: a static text; a heading of a grid is a header of the grid's table, and a label
// whose text tells what happened (MarkLive) a status line, named by its text, with what it is
// as its description. Made for every label and deciding at each question, as Qt asks for the
// interface while the label is still being built.
class LabelAccessible : public QAccessibleWidget {
  public:
    explicit LabelAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}
    QLabel* Label() const { return static_cast<QLabel*>(widget()); }
    QAccessible::Role role() const override {
        if (IsLive(Label())) return QAccessible::StatusBar;
        bool column = false;
        if (SheetOfHeading(Label(), &column))
            return column ? QAccessible::ColumnHeader : QAccessible::RowHeader;
        return QAccessible::StaticText;
    }
    QAccessibleInterface* parent() const override {
        bool column = false;
        if (tk::CellSheet* sheet = SheetOfHeading(Label(), &column))
            return QAccessible::queryAccessibleInterface(sheet);
        return QAccessibleWidget::parent();
    }
    QString text(QAccessible::Text t) const override {
        const bool live = IsLive(Label());
        if (t == QAccessible::Name)
            return live || Label()->accessibleName().isEmpty() ? Label()->text()
                                                               : Label()->accessibleName();
        if (t == QAccessible::Value) return Label()->text();
        if (t == QAccessible::Description && live) return Label()->accessibleName();
        return QAccessibleWidget::text(t);
    }
    QList<std::pair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        auto related = QAccessibleWidget::relations(match);
        if ((match & QAccessible::Labelled) && Label()->buddy())
            related.emplace_back(QAccessible::queryAccessibleInterface(Label()->buddy()),
                                 QAccessible::Labelled);
        return related;
    }
};

// The interface that screen readers were told has the focus last.
const QAccessibleInterface* g_focused = nullptr;

void Handle(QAccessibleEvent* event);

// Hands `event` on to Qt's own bridge to the platform.
void Deliver(QAccessibleEvent* event) {
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(Handle);
}

void Handle(QAccessibleEvent* event) {
    bool drop = false;
    const std::unique_ptr<QAccessibleEvent> relayed = Relay(event, &drop);
    if (drop) return;
    QAccessibleEvent* out = relayed ? relayed.get() : event;
    const QAccessible::Event type = out->type();
    // A live label's text changed (Qt tells it as a name change when it has no name of its own).
    if (type == QAccessible::NameChanged && IsLive(event->object()))
        LiveTextChanged(static_cast<QWidget*>(event->object()));
    QAccessibleInterface* iface = out->accessibleInterface();
    if (type == QAccessible::Focus) {
        g_focused = iface;
    } else if (type == QAccessible::TextCaretMoved || type == QAccessible::TextSelectionChanged) {
        // A box taking the focus moves its caret before Qt reports the focus: a reader would
        // move on in silence. Its caret is news once its focus is.
        const auto* widget = qobject_cast<const QWidget*>(event->object());
        if (widget && widget->hasFocus() && iface != g_focused) return;
    }
    Deliver(out);
}

}  // namespace

QAccessibleInterface* Make(const QString& /*className*/, QObject* object) {
    // Asked first for the object's most derived class: the answer covers every subclass.
    if (!object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (auto* sheet = dynamic_cast<tk::CellSheet*>(widget)) return new SheetAccessible(sheet);
    if (auto* radio = qobject_cast<QRadioButton*>(widget)) return new RadioAccessible(radio);
    if (auto* label = qobject_cast<QLabel*>(widget)) return new LabelAccessible(label);
    // A plain dialog window (the toolkit's): its children without helpers and headings. Other
    // dialogs (message boxes, file choosers) keep Qt's own.
    if (qstrcmp(widget->metaObject()->className(), "QDialog") == 0)
        return new SheetWindowAccessible(widget);
    if (auto* line = qobject_cast<QLineEdit*>(widget)) return new LineEditAccessible(line);
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) return new PlainTextAccessible(plain);
    return nullptr;
}

void MarkLive(QLabel* label) {
    label->setProperty(tk::kLiveTextProperty, true);
}

void Install() {
    // Factories installed later are asked first: this one comes before Qt's own widgets'.
    static const bool installed =
        (QAccessible::installFactory(Make), QAccessible::installUpdateHandler(Handle), true);
    (void)installed;
}

}  // namespace tavio::a11y
