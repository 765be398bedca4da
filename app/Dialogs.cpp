/*
 * Turns a MessageRequest into a modal QMessageBox and the button pressed back into a MsgResult;
 * exec holds the caller until the box is closed.
 */
#include "app/Dialogs.h"

#include <QMessageBox>

namespace app {

MsgResult QtDialogs::MessageBox(const MessageRequest &request)
{
    QMessageBox box(owner_);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowTitle(request.caption);
    box.setText(request.text);
    box.setIcon(request.icon == MsgIcon::Stop ? QMessageBox::Critical : QMessageBox::NoIcon);
    if (request.buttons == MsgButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // A request that leaves defaultButton at MsgResult::Ok starts on Yes.
        box.setDefaultButton(request.defaultButton == MsgResult::No ? QMessageBox::No
                                                                    : QMessageBox::Yes);
        // Closing the box without an answer is the same as No.
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
    }
    const int answer = box.exec();
    // An Ok box gives Ok however it was closed.
    if (request.buttons == MsgButtons::Ok)
        return MsgResult::Ok;
    return answer == QMessageBox::Yes ? MsgResult::Yes : MsgResult::No;
}

} // namespace app
