/*
 * Tells screen readers short texts by keeping one invisible notification per window and sending a
 * show event for it whenever there is something to say. LiveTextChanged gathers the labels that
 * changed, and a zero timer handles them together once control is back in the event loop, ending
 * in Announce for each. Both work on shared state without a lock, so they belong to the GUI
 * thread.
 */
#include "panel/a11y/announce.h"

#include <QAccessible>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <map>

namespace tavio::a11y {

namespace {

// The notification of one window: no widget, a child of nothing (found only through its
// events), with the latest announcement as its name.
class Notice : public QAccessibleInterface {
  public:
    explicit Notice(QWidget* window) : m_window(window) {}
    bool isValid() const override { return !m_window.isNull(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_window ? m_window->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return m_window ? QAccessible::queryAccessibleInterface(m_window.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? m_text : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override { return {}; }

    void Say(const QString& text) { m_text = text; }

  private:
    QPointer<QWidget> m_window;
    QString m_text;
};

// Holds ids rather than pointers, so that an interface Qt has already deleted shows up as a failed
// lookup in Announce instead of a dangling pointer.
std::map<const QWidget*, QAccessible::Id>& Notices() {
    static std::map<const QWidget*, QAccessible::Id> notices;
    return notices;
}

}  // namespace

void Announce(QWidget* window, const QString& text) {
    // With no accessibility client active the text is dropped, not kept for later.
    if (!window || text.isEmpty() || !QAccessible::isActive()) return;
    auto& notices = Notices();
    auto found = notices.find(window);
    if (found != notices.end() && !QAccessible::accessibleInterface(found->second)) {
        notices.erase(found);
        found = notices.end();
    }
    if (found == notices.end()) {
        auto* notice = new Notice(window);
        // Registering hands the notice to Qt, which is why it is freed through its id and not with
        // delete.
        found = notices.emplace(window, QAccessible::registerAccessibleInterface(notice)).first;
        // Gone with its window.
        QObject::connect(window, &QObject::destroyed, [id = found->second, window] {
            QAccessible::deleteAccessibleInterface(id);
            Notices().erase(window);
        });
    }
    auto* notice = static_cast<Notice*>(QAccessible::accessibleInterface(found->second));
    // The text goes in before the event is sent, because a reader handling the event asks for the
    // name.
    notice->Say(text);
    QAccessibleEvent shown(notice, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

namespace {
bool g_telling = false;  // the name change that LiveTextChanged itself sends is no new text
}  // namespace

void LiveTextChanged(QWidget* changed) {
    static std::vector<QPointer<QWidget>> pending;
    if (g_telling) return;
    for (const QPointer<QWidget>& p : pending)
        if (p == changed) return;
    pending.emplace_back(changed);
    // The first label alone starts the timer. If A, B and A again change in one turn, one timer
    // runs and handles A and B once each.
    if (pending.size() > 1) return;
    QTimer::singleShot(0, [] {
        std::vector<QPointer<QWidget>> now;
        // Emptying the list before any event goes out lets a change made meanwhile start a timer
        // of its own.
        now.swap(pending);
        for (const QPointer<QWidget>& p : now) {
            auto* label = qobject_cast<QLabel*>(p.data());
            if (!label) continue;
            // Readers that keep the label's name learn the new one.
            QAccessibleEvent renamed(label, QAccessible::NameChanged);
            g_telling = true;
            QAccessible::updateAccessibility(&renamed);
            g_telling = false;
            // The text is read only now, so of several changes in a turn the last is spoken.
            Announce(label->window(), label->text());
        }
    });
}

}  // namespace tavio::a11y
