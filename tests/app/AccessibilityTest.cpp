// What assistive technology is told of the window, as Qt's accessibility layer reports
// it (tests/app/accessibility_test.py reads the same through the AT-SPI bus): every
// control's role and name, the labels of the lists, the preview named after its picture.

#include "AppTestSupport.h"

#include "app/MainUnit.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QLabel>
#include <QTest>

#include <algorithm>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace app;

namespace {

class AccessibilityTest : public testsupport::FormFixture {
protected:
    AccessibilityTest() : FormFixture({'x'}) {}
};

QAccessibleInterface *Interface(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

TEST_F(AccessibilityTest, EveryControlHasARoleAndANameThatSaysWhatItIsFor)
{
    Start();
    struct {
        QWidget *control;
        QAccessible::Role role;
        const char *name;
    } const controls[] = {
        {form.get(), QAccessible::Window,
         "QOV <-> PCX converting tool by Tolvane using RIRerav.exe"},
        {form->DirList, QAccessible::List, "Folders"},
        {form->DriveCmb, QAccessible::ComboBox, "Drive"},
        {form->LblQOV, QAccessible::StaticText, "Quarnel Pictures"},
        {form->FileListQOV, QAccessible::List, "QOV files"},
        {form->BtnLoad, QAccessible::Button, "Convert To PCX"},
        {form->BtnUpdateQOV, QAccessible::Button, "Update QOV list"},
        {form->LblPCX, QAccessible::StaticText, "PCX"},
        {form->FileListPCX, QAccessible::List, "PCX files"},
        {form->BtnConvert, QAccessible::Button, "Convert To QOV"},
        {form->BtnDelete, QAccessible::Button, "Delete PCX file"},
        {form->BtnShow, QAccessible::Button, "Show PCX file"},
        {form->BtnUpdatePCX, QAccessible::Button, "Update PCX list"},
        {form->Image, QAccessible::Graphic, "No picture"},
    };
    for (const auto &c : controls) {
        SCOPED_TRACE(c.name);
        QAccessibleInterface *iface = Interface(c.control);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), c.role);
        EXPECT_EQ(iface->text(QAccessible::Name), c.name);
    }
    // Every button says what it does, and so do the lists a key or a click opens.
    for (QWidget *control : std::initializer_list<QWidget *>{
             form->BtnLoad, form->BtnConvert, form->BtnDelete, form->BtnShow, form->BtnUpdateQOV,
             form->BtnUpdatePCX, form->DirList, form->FileListPCX, form->Image})
        EXPECT_FALSE(Interface(control)->text(QAccessible::Description).isEmpty())
            << control->objectName().toStdString();
}

TEST_F(AccessibilityTest, TheLabelsAreTheirListsBuddiesAndNothingVisibleChanged)
{
    Start();
    EXPECT_EQ(form->LblQOV->buddy(), form->FileListQOV);
    EXPECT_EQ(form->LblPCX->buddy(), form->FileListPCX);
    // Each label labels its list for assistive technology.
    for (QLabel *label : {form->LblQOV, form->LblPCX}) {
        const auto labelled = Interface(label)->relations(QAccessible::Labelled);
        ASSERT_EQ(labelled.size(), 1);
        EXPECT_EQ(labelled[0].first->object(), label->buddy());
    }
    EXPECT_EQ(form->LblPCX->text(), "PCX");
    // The drive selector's value is the drive, its name what it is.
    EXPECT_EQ(Interface(form->DriveCmb)->text(QAccessible::Value), "/");
    EXPECT_EQ(form->BtnUpdatePCX->text(), "Update");
    EXPECT_EQ(form->BtnUpdateQOV->text(), "Update");
}

TEST_F(AccessibilityTest, ThePreviewIsNamedAfterThePictureShown)
{
    Put("sky.pcx", testsupport::Pcx8Bit(64, 48));
    Start();
    Select(form->FileListPCX, "sky.pcx");
    form->BtnShow->click();
    ASSERT_EQ(form->Image->Picture().Width(), 64);
    EXPECT_EQ(Interface(form->Image)->text(QAccessible::Name),
              QString::fromUtf8("sky.pcx, 64 × 48"));
}

// The drive selector is read as a screen reader reads a combo box: its value as its
// text, and its list, named, with the drive chosen selected, also while it is closed.
TEST_F(AccessibilityTest, TheDriveSelectorTellsItsValueAndItsListIsNamed)
{
    testsupport::MakeDir(root + "/usb");
    Start({{"/", ""}, {root + "/usb", "STICK"}});
    QAccessibleInterface *combo = Interface(form->DriveCmb);
    ASSERT_NE(combo->textInterface(), nullptr);
    EXPECT_EQ(combo->textInterface()->text(0, combo->textInterface()->characterCount()), "/");
    QAccessibleInterface *list = combo->child(0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->text(QAccessible::Name), "Drives");
    const auto selectedDrive = [&] {
        QString selected;
        for (int i = 0; i < list->childCount(); ++i)
            if (list->child(i)->state().selected)
                selected += list->child(i)->text(QAccessible::Name);
        return selected;
    };
    EXPECT_EQ(selectedDrive(), "/");
    form->DriveCmb->SetDrive(root + "/usb");
    EXPECT_EQ(combo->textInterface()->text(0, -1), QString::fromStdString(root + "/usb [STICK]"));
    EXPECT_EQ(selectedDrive(), QString::fromStdString(root + "/usb [STICK]"));
}

// The folder list tells what its indent shows: each entry's level, which one is the
// current folder, and, as the description, its full path.
TEST_F(AccessibilityTest, TheFolderListTellsLevelsAndTheCurrentFolder)
{
    testsupport::MakeDir(pics + "/sub");
    Start();
    QAccessibleInterface *list = Interface(form->DirList);
    const int rows = form->DirList->Count();
    const int depth = int(std::count(pics.begin(), pics.end(), '/')) + 1; // "/" is level 1
    ASSERT_EQ(rows, depth + 1);
    for (int row = 0; row < rows; ++row) {
        QAccessibleInterface *item = list->child(row);
        SCOPED_TRACE(item->text(QAccessible::Name).toStdString());
        const QString level =
            QStringLiteral(", level %1 of %2").arg(std::min(row + 1, depth + 1)).arg(depth + 1);
        EXPECT_TRUE(item->text(QAccessible::Name).contains(level));
        EXPECT_EQ(item->text(QAccessible::Name).endsWith(", the current folder"),
                  form->DirList->ItemPath(row) == pics);
        EXPECT_EQ(item->text(QAccessible::Description),
                  QString::fromStdString(form->DirList->ItemPath(row)));
    }
    EXPECT_EQ(list->child(depth - 1)->text(QAccessible::Name),
              QStringLiteral("pics, level %1 of %2, the current folder").arg(depth).arg(depth + 1));
    EXPECT_EQ(list->child(depth)->text(QAccessible::Name),
              QStringLiteral("sub, level %1 of %1").arg(depth + 1));
}

// What a sighted user sees happen and focus does not say is announced: the picture
// shown (or the empty preview), a conversion's new file, a deletion that did not happen.
TEST_F(AccessibilityTest, ResultsFocusDoesNotTellAreAnnounced)
{
    Put("sky.pcx", testsupport::Pcx8Bit(64, 48));
    Put("not a picture.pcx", std::vector<std::uint8_t>{'x'});
    Start();
    form->show(); // announced over the window on the screen
    application->ApplicationStateChanged(Qt::ApplicationActive); // the user is at it
    Select(form->FileListPCX, "sky.pcx");
    QTest::keyClick(form->FileListPCX, Qt::Key_Return);
    EXPECT_EQ(testsupport::LastAnnouncement(form.get()), QString::fromUtf8("sky.pcx, 64 × 48"));
    Select(form->FileListPCX, "not a picture.pcx");
    form->BtnShow->click();
    EXPECT_EQ(testsupport::LastAnnouncement(form.get()), "No picture");

    Select(form->FileListPCX, "sky.pcx");
    form->BtnConvert->click();
    starter.Write(0, {'q'});
    starter.EndAll();
    EXPECT_EQ(testsupport::LastAnnouncement(form.get()), "Converted: sky.qov");

    // A deletion that fails has no box of its own.
    Select(form->FileListPCX, "sky.pcx");
    ::unlink((pics + "/sky.pcx").c_str());
    answers->Answer(MsgResult::Yes);
    form->BtnDelete->click();
    EXPECT_EQ(boxes.size(), 1u); // the question only
    EXPECT_EQ(testsupport::LastAnnouncement(form.get()), "sky.pcx was not deleted");
}

} // namespace
