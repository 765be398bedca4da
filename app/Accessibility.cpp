#include "app/Accessibility.h"

#include "app/FileLists.h"
#include "app/MainUnit.h"
#include "app/PictureView.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>

namespace app {

namespace {

// The drive selector. On Linux Qt names a combo box by its value, so that a screen
// reader heard "/" for it: here it has its own name, its value the chosen drive, and
// the list it drops down as its child, as Qt's own.
class DriveSelector : public QAccessibleWidget {
public:
    explicit DriveSelector(TDriveComboBox *combo) : QAccessibleWidget(combo, QAccessible::ComboBox)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return Combo()->currentText();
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
};

// Qt asks once for each class of the object's, from the most derived one up: only the
// exact class is answered, so that any other takes Qt's own interface.
QAccessibleInterface *ProgramControl(const QString &className, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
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
