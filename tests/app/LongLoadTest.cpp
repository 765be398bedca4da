// Long loads on the one user-interface thread: the busy pointer, the progress box with
// the rows done, and Cancel, which ends the load quietly and keeps the picture shown.

#include "AppTestSupport.h"

#include "TestProcess.h"
#include "app/MainUnit.h"
#include "app/Progress.h"
#include "platform/Exceptions.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <optional>
#include <thread>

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
        // The user is at the window, as when typing into it.
        application->ApplicationStateChanged(Qt::ApplicationActive);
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
    EXPECT_EQ(seen->modality, Qt::NonModal);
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

// ---- The user's input during a load

// The load lets events through now and then; what reaches the window meanwhile is what
// these tests send it from a timer.
class LoadInputTest : public LongLoadTest {
protected:
    // A load under way, which has run for a while and now lets events through.
    void LetEventsThrough(TLoadProgress &progress)
    {
        std::this_thread::sleep_for(50ms);
        progress.Report(1, 100);
    }
};

TEST_F(LoadInputTest, KeysAndClicksBeforeTheBoxReachTheWindowAfterTheLoadInOrder)
{
    std::optional<TLoadProgress> progress(std::in_place, form.get(), QStringLiteral("big.pcx"),
                                          10s);
    QTimer::singleShot(0, form.get(), [this] {
        QTest::keyClick(form->FileListPCX, Qt::Key_Down); // big.pcx to small.pcx
        QTest::mouseClick(form->BtnDelete, Qt::LeftButton);
    });
    answers->Answer(MsgResult::No);
    LetEventsThrough(*progress);
    EXPECT_EQ(form->FileListPCX->FileName(), pics + "/big.pcx"); // not during the load
    EXPECT_TRUE(boxes.empty());

    progress.reset(); // the load ends
    QCoreApplication::processEvents();
    EXPECT_EQ(form->FileListPCX->FileName(), pics + "/small.pcx");
    ASSERT_EQ(boxes.size(), 1u); // the click came after the key, on the new selection
    EXPECT_EQ(boxes[0].text, "Are you sure you want to delete the file?");
}

TEST_F(LoadInputTest, ACloseRequestEndsTheLoadAndThenClosesTheWindow)
{
    std::optional<TLoadProgress> progress(std::in_place, form.get(), QStringLiteral("big.pcx"),
                                          10s);
    QTimer::singleShot(0, form.get(), [this] { form->close(); });
    EXPECT_THROW(LetEventsThrough(*progress), platform::EAbort);
    EXPECT_TRUE(form->isVisible()); // not while the loader still runs

    progress.reset();
    EXPECT_TRUE(QTest::qWaitFor([this] { return !form->isVisible(); }, 5000));
}

TEST_F(LoadInputTest, ACloseRequestDuringShowKeepsThePictureShownAndClosesTheWindow)
{
    form->SetLoadProgressDelay(0ms);
    WhenTheBoxIsUp([this](QProgressDialog *) { form->close(); });
    form->BtnShow->click();
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(form->Image->geometry(), QRect(0, 224, 7, 4)); // the load ended
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(QTest::qWaitFor([this] { return !form->isVisible(); }, 5000));
}

TEST_F(LoadInputTest, InputToTheWindowWhileTheBoxIsUpIsDropped)
{
    std::optional<TLoadProgress> progress(std::in_place, form.get(), QStringLiteral("big.pcx"),
                                          0ms);
    progress->Report(1, 100); // the box is up
    QProgressDialog *box = form->findChild<QProgressDialog *>();
    ASSERT_NE(box, nullptr);
    QTest::keyClick(form->FileListPCX, Qt::Key_Down);
    QTest::mouseClick(form->BtnDelete, Qt::LeftButton);
    progress.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->FileListPCX->FileName(), pics + "/big.pcx");
    EXPECT_TRUE(boxes.empty());
}

} // namespace
