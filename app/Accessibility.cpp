#include "app/Accessibility.h"

#include "app/Application.h"
#include "app/FileLists.h"
#include "app/MainUnit.h"
#include "app/PictureView.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeySequence>
#include <QPushButton>

namespace app {

namespace {

// The drive selector. On Linux Qt names a combo box by its value, so that a screen
// reader heard "/" for it: here it has its own name, its value the chosen drive, and
// the list it drops down as its child, as Qt's own. Screen readers read a combo box's
// value as its text, so the chosen drive is also its (read-only) text.
class DriveSelector : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit DriveSelector(TDriveComboBox *combo) : QAccessibleWidget(combo, QAccessible::ComboBox)
    {
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    // Read-only text: the chosen drive, without selection or cursor.
    QString text(int start, int end) const override
    {
        return Value().mid(start, end < 0 ? -1 : end - start);
    }
    int characterCount() const override { return int(Value().size()); }
    void selection(int, int *start, int *end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *start, int *end) const override
    {
        *start = *end = offset;
        return {};
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return Value();
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(Combo()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child->object() == Combo()->view() ? 0 : -1;
    }

private:
    TDriveComboBox *Combo() const { return static_cast<TDriveComboBox *>(widget()); }
    QString Value() const { return Combo()->currentText(); }
};

// A push button. While no action may run (a load), a button of the main window offers
// none: a press asked for through assistive technology is then answered as not done,
// instead of running inside the load or later. Every push button gets this interface,
// since Qt may ask for a button's before it is placed in its window; the others (the
// progress box's Cancel, the message boxes' buttons) act as Qt's own do.
class PushButton : public QAccessibleWidget {
public:
    explicit PushButton(QPushButton *button) : QAccessibleWidget(button, QAccessible::Button) {}
    QString text(QAccessible::Text t) const override
    {
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty())
            text = Button()->text().remove(QLatin1Char('&'));
        return text;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.pressed = Button()->isDown();
        state.defaultButton = Button()->isDefault();
        return state;
    }
    QStringList actionNames() const override
    {
        if (!MayAct())
            return {};
        QStringList names;
        if (Button()->isEnabled())
            names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        if (!MayAct())
            return;
        if (action == pressAction()) {
            if (Button()->isEnabled())
                Button()->animateClick(); // as a click with the pointer looks
            return;
        }
        QAccessibleWidget::doAction(action);
    }
    QStringList keyBindingsForAction(const QString &action) const override
    {
        const QKeySequence mnemonic = QKeySequence::mnemonic(Button()->text());
        if (action == pressAction() && !mnemonic.isEmpty())
            return {mnemonic.toString(QKeySequence::NativeText)};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    QPushButton *Button() const { return static_cast<QPushButton *>(widget()); }
    bool MayAct() const
    {
        return !Application || Application->MayAct() ||
               !qobject_cast<const TMainForm *>(widget()->window());
    }
};

// Qt asks once for each class of the object's, from the most derived one up: only the
// exact class is answered, so that any other takes Qt's own interface.
QAccessibleInterface *ProgramControl(const QString &className, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    if (className == QLatin1String(QPushButton::staticMetaObject.className()))
        return new PushButton(static_cast<QPushButton *>(widget));
    if (className == QLatin1String(TDriveComboBox::staticMetaObject.className()))
        return new DriveSelector(static_cast<TDriveComboBox *>(widget));
    // Shown as a plain widget, the picture would be an unnamed filler.
    if (className == QLatin1String(TImage::staticMetaObject.className()))
        return new QAccessibleWidget(widget, QAccessible::Graphic);
    // A top-level QWidget is a client area to Qt, a filler to AT-SPI, not a window:
    // screen readers then neither announce its title nor list it among the windows.
    if (className == QLatin1String(TMainForm::staticMetaObject.className()) && widget->isWindow())
        return new QAccessibleWidget(widget, QAccessible::Window);
    return nullptr;
}

} // namespace

void InstallAccessibleFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(ProgramControl);
        return true;
    }();
    (void)installed;
}

} // namespace app
