#pragma once
// The message boxes of the program go through one object, so that a test can answer
// them instead of a user: the default shows a modal QMessageBox, a test puts in an
// answerer of its own that records what was asked.

#include <QString>

class QWidget;

namespace app {

enum class MsgIcon { None, Stop };
enum class MsgButtons { Ok, YesNo };
enum class MsgResult { Ok, Yes, No };

struct MessageRequest {
    QString text;
    QString caption;
    MsgButtons buttons = MsgButtons::Ok;
    MsgIcon icon = MsgIcon::None;
    MsgResult defaultButton = MsgResult::Ok;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Shows the box modally and gives the button the user pressed.
    virtual MsgResult MessageBox(const MessageRequest &request) = 0;
};

// Application-modal QMessageBox over the given window (or none).
class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget *owner = nullptr) : owner_(owner) {}
    void SetOwner(QWidget *owner) { owner_ = owner; }
    MsgResult MessageBox(const MessageRequest &request) override;

private:
    QWidget *owner_;
};

} // namespace app
