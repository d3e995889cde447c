/*
 * Adds an event filter to a time picker and to its inner line edit. On focus or mouse release, the
 * filter selects the current section once the event has been handled, so a typed digit replaces
 * that section.
 */
#include "TimePickerTyping.h"

#include <QDateTimeEdit>
#include <QEvent>
#include <QLineEdit>
#include <QTimer>

namespace {

class SectionSelector final : public QObject {
public:
    explicit SectionSelector(QDateTimeEdit *picker)
        : QObject(picker)
        , m_picker(picker) {}

    // Returning false lets the picker handle every event as usual.
    bool eventFilter(QObject *, QEvent *event) override {
        // A click places the cursor after focus arrives, so the selection is
        // made once the picker has handled the event.
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonRelease)
            QTimer::singleShot(0, m_picker, [picker = m_picker] {
                // Runs in a zero-delay call tied to the picker, so it is dropped if the picker is
                // destroyed first. The check keeps any text the user selected, for example by
                // dragging, and does nothing once focus has moved on.
                QLineEdit *line = picker->findChild<QLineEdit *>();
                if (picker->hasFocus() && line && !line->hasSelectedText())
                    picker->setSelectedSection(picker->currentSection());
            });
        return false;
    }

private:
    QDateTimeEdit *m_picker;
};

} // namespace

void SelectSectionOnEntry(QDateTimeEdit *picker) {
    auto *selector = new SectionSelector(picker);
    picker->installEventFilter(selector);
    // The line edit gets the filter too, because mouse clicks reach it rather than the picker.
    if (QLineEdit *line = picker->findChild<QLineEdit *>())
        line->installEventFilter(selector);
}
