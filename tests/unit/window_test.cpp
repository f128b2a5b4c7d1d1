#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>

#include "FormRig.h"

namespace {

struct ControlRow {
    const char* name;
    const char* kind;
    const char* parent;
    QRect geometry;
    const char* caption;
    bool enabled;
};

// Every visible control: kind, parent, place within its parent, caption, and whether it starts
// enabled (both check boxes start unchecked).
const ControlRow Controls[] = {
    {"GroupBox1", "QGroupBox", "Form1", {16, 8, 233, 281}, " Playlist ", true},
    {"ListBox1", "QListWidget", "GroupBox1", {8, 16, 217, 257}, "", true},
    {"Button1", "QPushButton", "Form1", {16, 416, 129, 25}, "Dodaj datoteku u plejlistu", true},
    {"Button2", "QPushButton", "Form1", {152, 416, 97, 25}, "Izadji", true},
    {"CheckBox1", "QCheckBox", "Form1", {16, 336, 169, 17}, "Koristi slucajni izbor", true},
    {"CheckBox2", "QCheckBox", "Form1", {16, 360, 169, 17}, "Ponavljaj", true},
    {"Button3", "QPushButton", "Form1", {19, 295, 57, 25}, "Play", false},
    {"Button4", "QPushButton", "Form1", {75, 295, 57, 25}, "Pause", false},
    {"Button5", "QPushButton", "Form1", {131, 295, 57, 25}, "Stop", false},
    {"Button6", "QPushButton", "Form1", {187, 295, 57, 25}, "Next", false},
    {"ProgressBar1", "PositionBar", "Form1", {16, 392, 233, 9}, "", true},
};

QString Caption(QWidget* widget) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    if (auto* group = qobject_cast<QGroupBox*>(widget)) return group->title();
    return {};
}

TEST(Window, ControlsStandWhereTheLayoutPutsThem) {
    FormRig rig;
    rig.form.show();
    QCoreApplication::processEvents();  // the group box gets its title from the event loop
    rig.form.resize(600, 700);  // a resize moves and grows nothing
    for (const ControlRow& row : Controls) {
        SCOPED_TRACE(row.name);
        auto* widget = rig.form.findChild<QWidget*>(QString::fromLatin1(row.name));
        ASSERT_NE(widget, nullptr);
        if (std::string(row.kind) != "PositionBar") {
            EXPECT_STREQ(widget->metaObject()->className(), row.kind);
        }
        EXPECT_EQ(widget->parentWidget()->objectName().toStdString(), row.parent);
        EXPECT_EQ(widget->geometry(), row.geometry);
        EXPECT_EQ(Caption(widget).toStdString(), row.caption);
        EXPECT_EQ(widget->isEnabled(), row.enabled);
        if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            EXPECT_FALSE(box->isChecked());
        }
    }
}

TEST(Window, StartsEmptyWithTheBarAtZeroOfHundred) {
    FormRig rig;
    EXPECT_EQ(rig.form.ListBox1->count(), 0);
    EXPECT_EQ(rig.form.ProgressBar1->Max(), 100);
    EXPECT_EQ(rig.form.ProgressBar1->Position(), 0);
    EXPECT_FALSE(rig.form.Timer1->Enabled());
    EXPECT_EQ(rig.form.MediaPlayer1->GetMode(), PlayerMode::NotReady);
    EXPECT_TRUE(rig.form.windowTitle().isEmpty());
    EXPECT_EQ(rig.form.size(), QSize(271, 460));
}

TEST(Window, TabOrderFollowsTheLayout) {
    FormRig rig;
    const char* expected[] = {"ListBox1", "Button1", "Button2", "CheckBox1", "CheckBox2",
                              "Button3",  "Button4", "Button5", "Button6"};
    std::vector<std::string> order;
    QWidget* widget = rig.form.ListBox1;
    do {
        if (widget->focusPolicy() & Qt::TabFocus)
            order.push_back(widget->objectName().toStdString());
        widget = widget->nextInFocusChain();
    } while (widget != rig.form.ListBox1);
    EXPECT_EQ(order, std::vector<std::string>(std::begin(expected), std::end(expected)));
}

}  // namespace
