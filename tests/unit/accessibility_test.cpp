#include <gtest/gtest.h>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QListWidget>
#include <QPushButton>
#include <vector>

#include "FormRig.h"

// What assistive technology (a screen reader, or a test driving the program over AT-SPI) sees of
// the window and what it can do with it.
namespace {

QAccessibleInterface* Accessible(QObject* object) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
    EXPECT_NE(accessible, nullptr);
    return accessible;
}

// Runs the event loop until `done` holds, for at most two seconds.
template <typename Condition>
bool WaitFor(Condition done) {
    QDeadlineTimer deadline(2000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Accessibility switched on, as a screen reader switches it on over the desktop's bus; records
// the value changes announced meanwhile.
class AnnouncedValues {
  public:
    AnnouncedValues() {
        Seen().clear();
        previous_ = QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
            if (event->type() == QAccessible::ValueChanged)
                Seen().push_back(
                    {event->object(),
                     static_cast<QAccessibleValueChangeEvent*>(event)->value().toInt()});
        });
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
    }
    ~AnnouncedValues() {
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(false);
        QAccessible::installUpdateHandler(previous_);
    }

    std::vector<int> Of(const QObject* object) const {
        std::vector<int> values;
        for (const auto& [source, value] : Seen())
            if (source == object) values.push_back(value);
        return values;
    }

  private:
    static std::vector<std::pair<const QObject*, int>>& Seen() {
        static std::vector<std::pair<const QObject*, int>> seen;
        return seen;
    }
    QAccessible::UpdateHandler previous_;
};

TEST(Accessibility, PositionBarIsAProgressBarWithItsRangeAndValue) {
    FormRig rig;
    const AnnouncedValues announced;
    QAccessibleInterface* bar = Accessible(rig.form.ProgressBar1);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->role(), QAccessible::ProgressBar);
    QAccessibleValueInterface* value = bar->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->minimumValue().toInt(), 0);
    EXPECT_EQ(value->maximumValue().toInt(), 100);
    EXPECT_EQ(value->currentValue().toInt(), 0);

    rig.AddTrack("/music/one.mp3", 3000);
    rig.form.Button3->click();
    rig.Advance(1000);
    EXPECT_EQ(value->minimumValue().toInt(), 0);
    EXPECT_EQ(value->maximumValue().toInt(), 3000);
    EXPECT_EQ(value->currentValue().toInt(), 1000);
    // A screen reader hears each new value as it comes.
    const std::vector<int> values = announced.Of(rig.form.ProgressBar1);
    ASSERT_FALSE(values.empty()) << "the bar announced no value";
    EXPECT_EQ(values.back(), 1000);
}

TEST(Accessibility, ListIsAListOfItsFileNames) {
    FormRig rig;
    rig.AddTrack("/music/one.mp3", 3000);
    rig.AddTrack("/music/the second.wav", 3000);
    QAccessibleInterface* list = Accessible(rig.form.ListBox1);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_EQ(list->childCount(), 2);
    const char* names[] = {"one.mp3", "the second.wav"};
    for (int i = 0; i < 2; ++i) {
        QAccessibleInterface* item = list->child(i);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->role(), QAccessible::ListItem);
        EXPECT_EQ(item->text(QAccessible::Name).toStdString(), names[i]);
    }
}

struct ControlCase {
    const char* name;
    QAccessible::Role role;
    const char* caption;
};

class AccessibleControl : public testing::TestWithParam<ControlCase> {};

TEST_P(AccessibleControl, IsReportedWithItsCaption) {
    FormRig rig;
    QAccessibleInterface* control =
        Accessible(rig.form.findChild<QWidget*>(QString::fromLatin1(GetParam().name)));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->role(), GetParam().role);
    EXPECT_EQ(control->text(QAccessible::Name).toStdString(), GetParam().caption);
}

INSTANTIATE_TEST_SUITE_P(
    Controls, AccessibleControl,
    testing::Values(ControlCase{"Button1", QAccessible::Button, "Dodaj datoteku u plejlistu"},
                    ControlCase{"Button2", QAccessible::Button, "Izadji"},
                    ControlCase{"Button3", QAccessible::Button, "Play"},
                    ControlCase{"Button4", QAccessible::Button, "Pause"},
                    ControlCase{"Button5", QAccessible::Button, "Stop"},
                    ControlCase{"Button6", QAccessible::Button, "Next"},
                    ControlCase{"CheckBox1", QAccessible::CheckBox, "Koristi slucajni izbor"},
                    ControlCase{"CheckBox2", QAccessible::CheckBox, "Ponavljaj"}),
    [](const testing::TestParamInfo<ControlCase>& info) { return info.param.name; });

TEST(Accessibility, PressActionRunsTheButtonsCommand) {
    FormRig rig;
    QAccessibleActionInterface* actions = Accessible(rig.form.Button1)->actionInterface();
    ASSERT_NE(actions, nullptr);
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(WaitFor([&] { return rig.chooser->Opened == 1; })) << "the add command did not run";
}

// A screen reader toggles a check box without clicking it: the options must follow all the same.
TEST(Accessibility, ToggleActionSetsTheOption) {
    FormRig rig;
    for (QCheckBox* box : {rig.form.CheckBox1, rig.form.CheckBox2}) {
        QAccessibleActionInterface* actions = Accessible(box)->actionInterface();
        ASSERT_NE(actions, nullptr);
        actions->doAction(QAccessibleActionInterface::toggleAction());
    }
    EXPECT_TRUE(rig.state.RandomOrder);
    EXPECT_TRUE(rig.state.RepeatTrack);
}

}  // namespace
