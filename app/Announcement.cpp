#include "app/Announcement.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace app {

namespace {

// What announces: a notification of the window's, seen only by assistive technology.
// Qt 6.4 has no announcement event of its own; a notification that comes into view is
// what screen readers speak at once, wherever the focus is, without moving it. It
// stands for a plain object of the window's, and goes with it.
class Notice : public QAccessibleInterface {
public:
    Notice(QObject *anchor, QWidget *window) : anchor_(anchor), window_(window) {}

    void Say(const QString &text)
    {
        text_ = text;
        // Shown anew each time, so that the same words said twice are heard twice.
        QAccessibleEvent hide(this, QAccessible::ObjectHide);
        QAccessible::updateAccessibility(&hide);
        QAccessibleEvent show(this, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&show);
    }

    bool isValid() const override { return anchor_ && window_; }
    QObject *object() const override { return anchor_; }
    QWindow *window() const override { return window_ ? window_->windowHandle() : nullptr; }
    QList<QPair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation) const override
    {
        return {};
    }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override
    {
        return window_ ? QAccessible::queryAccessibleInterface(window_.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? text_ : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.readOnly = true;
        return state;
    }

private:
    QPointer<QObject> anchor_;
    QPointer<QWidget> window_;
    QString text_;
};

constexpr const char *kAnchorName = "qovpcx announcement";

// The notice of a window, made on its first announcement.
Notice *NoticeOf(QWidget *window)
{
    QObject *anchor =
        window->findChild<QObject *>(QLatin1String(kAnchorName), Qt::FindDirectChildrenOnly);
    if (anchor)
        if (auto *notice = dynamic_cast<Notice *>(QAccessible::queryAccessibleInterface(anchor)))
            return notice;
    delete anchor;
    anchor = new QObject(window);
    anchor->setObjectName(QLatin1String(kAnchorName));
    auto *notice = new Notice(anchor, window);
    // The cache owns it from now on and deletes it with its object.
    QAccessible::registerAccessibleInterface(notice);
    return notice;
}

} // namespace

void Announce(const QString &text)
{
    QWidget *window = QApplication::activeWindow();
    if (!window) {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible() && !top->parentWidget()) {
                window = top;
                break;
            }
    }
    if (!window)
        return;
    NoticeOf(window)->Say(text);
}

} // namespace app
