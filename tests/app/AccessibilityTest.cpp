// What assistive technology is told of the window, as Qt's accessibility layer reports
// it (tests/app/accessibility_test.py reads the same through the AT-SPI bus): every
// control's role and name, the labels of the lists, the preview named after its picture.

#include "AppTestSupport.h"

#include "app/MainUnit.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QLabel>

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

} // namespace
