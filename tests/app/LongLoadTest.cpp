// Long loads on the one user-interface thread: the busy pointer, the progress box with
// the rows done, and Cancel, which ends the load quietly and keeps the picture shown.

#include "AppTestSupport.h"

#include "TestProcess.h"
#include "app/MainUnit.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <optional>

using namespace app;
using namespace std::chrono_literals;

namespace {

// What a progress box showed when it was first seen.
struct SeenBox {
    QString label;
    int maximum = 0;
    Qt::WindowModality modality = Qt::NonModal;
    std::optional<Qt::CursorShape> pointer;
};

class LongLoadTest : public testsupport::FormFixture {
protected:
    LongLoadTest() : FormFixture(testsupport::Pcx8Bit(7, 4)) {}

    void SetUp() override
    {
        FormFixture::SetUp();
        Put("small.pcx");
        Put("big.pcx", testsupport::PcxFlatTrueColour(3000, 2000));
        Start();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // The picture shown before the long load.
        Select(form->FileListPCX, "small.pcx");
        form->BtnShow->click();
        ASSERT_EQ(form->Image->geometry(), QRect(0, 224, 7, 4));
        Select(form->FileListPCX, "big.pcx");
    }

    // Polls for the progress box while the load runs (the load lets events through once
    // its box is up) and hands it to act, once.
    void WhenTheBoxIsUp(std::function<void(QProgressDialog *)> act)
    {
        auto *poll = new QTimer(form.get());
        poll->setInterval(0);
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, act] {
            for (QProgressDialog *box : form->findChildren<QProgressDialog *>()) {
                if (!box->isVisible())
                    continue;
                seen = SeenBox{box->labelText(), box->maximum(), box->windowModality(),
                               QApplication::overrideCursor()
                                   ? std::optional(QApplication::overrideCursor()->shape())
                                   : std::nullopt};
                poll->stop();
                act(box);
                return;
            }
        });
        poll->start();
    }

    std::optional<SeenBox> seen;
};

TEST_F(LongLoadTest, CancelEndsTheLoadQuietlyAndKeepsThePictureShown)
{
    form->SetLoadProgressDelay(0ms);
    WhenTheBoxIsUp([](QProgressDialog *box) {
        box->findChild<QPushButton *>()->click(); // Cancel, its only button
    });
    const int filesBefore = testprocess::OpenFileCount();
    form->BtnShow->click();

    ASSERT_TRUE(seen.has_value()) << "no progress box appeared";
    EXPECT_EQ(seen->label, "Loading big.pcx…");
    EXPECT_EQ(seen->maximum, 2000);
    EXPECT_EQ(seen->modality, Qt::ApplicationModal);
    EXPECT_TRUE(seen->pointer.has_value()); // busy while loading
    EXPECT_TRUE(boxes.empty());             // no error box
    EXPECT_EQ(form->Image->geometry(), QRect(0, 224, 7, 4));
    EXPECT_EQ(testprocess::OpenFileCount(), filesBefore); // the file closed
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(form->findChildren<QProgressDialog *>().isEmpty());
    EXPECT_EQ(testprocess::LeakCheck(), 0); // the cancelled bitmap and buffers are freed

    // The program goes on: the next Show loads the whole picture.
    form->BtnShow->click();
    EXPECT_EQ(form->Image->geometry(), QRect(0, 224, 3000, 2000));
}

TEST_F(LongLoadTest, ALoadThatFinishesUnderItsBoxShowsThePicture)
{
    form->SetLoadProgressDelay(0ms);
    WhenTheBoxIsUp([](QProgressDialog *) {});
    form->BtnShow->click();
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(form->Image->geometry(), QRect(0, 224, 3000, 2000));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(form->findChildren<QProgressDialog *>().isEmpty());
}

TEST_F(LongLoadTest, AQuickLoadShowsNoBox)
{
    // The usual delay is far longer than this small picture takes.
    Select(form->FileListPCX, "small.pcx");
    WhenTheBoxIsUp([](QProgressDialog *) {});
    form->BtnShow->click();
    EXPECT_FALSE(seen.has_value());
    EXPECT_EQ(form->Image->geometry(), QRect(0, 224, 7, 4));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace
