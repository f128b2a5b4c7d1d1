#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QFontInfo>
#include <QGroupBox>
#include <QImageReader>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QtMath>

#include "FormRig.h"
#include "app/AppIcon.h"
#include "svirac_icon.xpm"

// Rectangles and points in a failed expectation, as Qt writes them.
void PrintTo(const QRect& r, std::ostream* out) {
    *out << r.width() << "x" << r.height() << "+" << r.x() << "+" << r.y();
}
void PrintTo(const QPoint& p, std::ostream* out) { *out << "(" << p.x() << ", " << p.y() << ")"; }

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
    rig.form.resize(600, 700);          // a resize moves and grows nothing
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

// The width that the current style leaves a control's caption: inside a button's frame, right
// of a check box's indicator, within a group box's frame.
int CaptionRoom(QWidget* control) {
    QStyle* style = control->style();
    if (auto* group = qobject_cast<QGroupBox*>(control)) {
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.lineWidth = 1;
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        return style
            ->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, group)
            .width();
    }
    QStyleOptionButton option;
    option.initFrom(control);
    option.text = Caption(control);
    const bool isCheckBox = qobject_cast<QCheckBox*>(control) != nullptr;
    return style
        ->subElementRect(isCheckBox ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents,
                         &option, control)
        .width();
}

// Run with the fonts that the run command installs, and once more at twice the scale.
TEST(Window, EveryCaptionFitsItsControl) {
    FormRig rig;
    rig.form.show();
    QCoreApplication::processEvents();
    const QStringList families = rig.form.font().families();
    EXPECT_TRUE(families.contains(QFontInfo(rig.form.font()).family()))
        << "none of " << families.join(", ").toStdString() << " is installed; the window shows "
        << QFontInfo(rig.form.font()).family().toStdString();
    for (const ControlRow& row : Controls) {
        if (*row.caption == '\0') continue;
        SCOPED_TRACE(row.name);
        auto* control = rig.form.findChild<QWidget*>(QString::fromLatin1(row.name));
        ASSERT_NE(control, nullptr);
        const QFontMetrics metrics(control->font());
        const QString caption = Caption(control);
        const int width =
            std::max(metrics.horizontalAdvance(caption), metrics.boundingRect(caption).width());
        EXPECT_LE(width, CaptionRoom(control))
            << "\"" << row.caption << "\" in " << QFontInfo(control->font()).family().toStdString();
    }
}

// Columns of a button's grab, in the grab's own pixels: its frame's left and right lines and the
// first and last columns of its caption's ink.
struct CaptionPlace {
    int frameLeft = -1;
    int textLeft = -1;
    int textRight = -1;
    int frameRight = -1;
    qreal pixelRatio = 1;
};

CaptionPlace MeasureCaption(QPushButton* button) {
    const QString caption = button->text();
    const QImage drawn = button->grab().toImage();
    button->setText(QString());
    const QImage blank = button->grab().toImage();
    button->setText(caption);
    CaptionPlace place;
    place.pixelRatio = drawn.devicePixelRatio();
    // The caption's ink: every column where the grab with the caption differs from the one
    // without.
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            if (drawn.pixel(x, y) == blank.pixel(x, y)) continue;
            if (place.textLeft < 0 || x < place.textLeft) place.textLeft = x;
            place.textRight = std::max(place.textRight, x);
        }
    }
    const int middle = blank.height() / 2;
    // The frame's line, on the middle row, is its darkest: a line more than one pixel wide (at a
    // scale above 1) counts by its inner column.
    const int edge = qCeil(3 * place.pixelRatio);
    const auto gray = [&](int x) { return qGray(blank.pixel(x, middle)); };
    place.frameLeft = 0;
    for (int x = 0; x <= edge; ++x) {
        if (gray(x) <= gray(place.frameLeft)) place.frameLeft = x;
    }
    place.frameRight = blank.width() - 1;
    for (int x = blank.width() - 1; x >= blank.width() - 1 - edge; --x) {
        if (gray(x) <= gray(place.frameRight)) place.frameRight = x;
    }
    return place;
}

// "Dodaj datoteku u plejlistu", the widest caption, keeps at least 3 px on either side inside its
// button's frame, at any scale (it came within 2 px of it).
TEST(Window, TheAddButtonsCaptionKeepsRoomInsideItsFrame) {
    FormRig rig;
    rig.form.show();
    QCoreApplication::processEvents();
    const CaptionPlace place = MeasureCaption(rig.form.Button1);
    ASSERT_GE(place.textLeft, 0) << "no caption drawn";
    const int leftRoom = place.textLeft - place.frameLeft - 1;
    const int rightRoom = place.frameRight - place.textRight - 1;
    const int wanted = qCeil(3 * place.pixelRatio);
    EXPECT_GE(leftRoom, wanted) << "at a scale of " << place.pixelRatio;
    EXPECT_GE(rightRoom, wanted) << "at a scale of " << place.pixelRatio;
}

// The mean difference of two images of one size, over every channel of every pixel (0 to 255).
double MeanDifference(const QImage& a, const QImage& b) {
    const QImage first = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage second = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    double sum = 0;
    for (int y = 0; y < first.height(); ++y) {
        for (int x = 0; x < first.width(); ++x) {
            const QRgb p = first.pixel(x, y), q = second.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q)) + std::abs(qAlpha(p) - qAlpha(q));
        }
    }
    return sum / (4.0 * first.width() * first.height());
}

// At 32 x 32 the pixel drawing itself; larger sizes (a HiDPI screen) are the SVG drawn at their
// own size, not the pixel drawing blown up, and show the same picture: drawn back at 32 x 32
// they match the pixel drawing.
TEST(Window, IconIsSharpAtEverySize) {
    const QIcon icon = AppIcon();
    const QImage pixels = QPixmap(svirac_icon_xpm).toImage();
    EXPECT_EQ(icon.pixmap(QSize(32, 32), 1.0).toImage(),
              pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    for (const int size : {64, 128}) {
        SCOPED_TRACE(size);
        const QImage large = icon.pixmap(QSize(size, size), 1.0).toImage();
        ASSERT_EQ(large.size(), QSize(size, size));
        QImageReader svg(QStringLiteral(SVIRAC_ICON_SVG), "svg");
        svg.setScaledSize(QSize(size, size));
        const QImage drawn = svg.read();
        ASSERT_FALSE(drawn.isNull()) << svg.errorString().toStdString();
        // Measured: 0; the pixel drawing blown up gives 7 (scaled smoothly 9).
        EXPECT_LT(MeanDifference(large, drawn), 2);
        const QImage drawnBack =
            large.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Measured: 7; the pixel drawing moved by two pixels gives 34, mirrored 22.
        EXPECT_LT(MeanDifference(drawnBack, pixels), 12);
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

// The difference of two colours: the largest of their channels' (0 to 255).
int ColourDistance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

// The loaded line stands apart from the selection and from the other lines, and looks different
// playing, paused and stopped (bold alone, the one Play plays); only its drawing changes, never
// its text or its size. Read from the list as drawn, at either scale.
TEST(Window, TheLoadedLineShowsWhetherItPlaysApartFromTheSelection) {
    FormRig rig;
    for (const char* path : {"/m/a.mp3", "/m/b.wav", "/m/c.mp3"}) rig.AddTrack(path, 5000);
    rig.form.show();
    QListWidget& list = *rig.form.ListBox1;
    list.setCurrentRow(2);
    // The background of each line, right of its text.
    const auto backgrounds = [&list] {
        const QImage drawn = list.viewport()->grab().toImage();
        std::vector<QRgb> colours;
        for (int row = 0; row < list.count(); ++row) {
            const QRect line = list.visualItemRect(list.item(row));
            const QPointF at(line.right() - 4, line.center().y());
            colours.push_back(drawn.pixel((at * drawn.devicePixelRatio()).toPoint()));
        }
        return colours;
    };
    const std::vector<QRgb> before = backgrounds();
    const QRect lineSize = list.visualItemRect(list.item(0));

    rig.form.Button3->click();
    const std::vector<QRgb> playing = backgrounds();
    rig.form.Button4->click();
    const std::vector<QRgb> paused = backgrounds();
    rig.form.Button5->click();
    const std::vector<QRgb> stopped = backgrounds();

    // Measured at both scales: playing 62 from a plain line and 145 from the selection; paused 31
    // from a plain line and from playing.
    constexpr int Apart = 20;
    EXPECT_GE(ColourDistance(playing[0], playing[1]), Apart) << "playing, beside a plain line";
    EXPECT_GE(ColourDistance(playing[0], playing[2]), Apart) << "playing, beside the selection";
    EXPECT_GE(ColourDistance(paused[0], paused[1]), Apart) << "paused, beside a plain line";
    EXPECT_GE(ColourDistance(paused[0], paused[2]), Apart) << "paused, beside the selection";
    EXPECT_GE(ColourDistance(paused[0], playing[0]), Apart) << "paused, beside playing";
    EXPECT_EQ(stopped, before) << "stopped, only bold";
    for (const auto* shown : {&playing, &paused}) {
        EXPECT_EQ((*shown)[1], before[1]) << "the other lines stay as they were";
        EXPECT_EQ((*shown)[2], before[2]) << "the selection stays as it was";
    }
    rig.form.Button3->click();
    EXPECT_EQ(backgrounds(), playing) << "playing again";
    rig.form.Button4->click();
    EXPECT_TRUE(list.item(0)->font().italic()) << "paused";
    EXPECT_TRUE(list.item(0)->font().bold());
    EXPECT_EQ(list.item(0)->text(), "a.mp3");
    EXPECT_EQ(list.visualItemRect(list.item(0)), lineSize);
}

struct PlaceCase {
    const char* name;
    QRect window;
    QRect available;
    QPoint place;
};
void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.name; }
class WindowPlace : public ::testing::TestWithParam<PlaceCase> {};

// The window moves in only as far as it must to lie within the screen's free area, and when it
// cannot, its top left corner stays on the screen.
TEST_P(WindowPlace, MovesInOnlyAsFarAsNeeded) {
    const PlaceCase& c = GetParam();
    EXPECT_EQ(PlacedWithin(c.window, c.available), c.place);
}

const QRect Layout(192, 122, 271, 460);

INSTANTIATE_TEST_SUITE_P(
    Screens, WindowPlace,
    ::testing::Values(PlaceCase{"RoomEnough", Layout, {0, 0, 1024, 768}, {192, 122}},
                      PlaceCase{"JustEnough", Layout, {0, 0, 463, 582}, {192, 122}},
                      PlaceCase{"TooNarrow", Layout, {0, 0, 400, 768}, {129, 122}},
                      PlaceCase{"TooLow", Layout, {0, 0, 1024, 500}, {192, 40}},
                      // 1280 x 900 at twice the scale: 640 x 450, lower than the window.
                      PlaceCase{"TooSmall", Layout, {0, 0, 640, 450}, {192, 0}},
                      PlaceCase{"PanelsOnTopAndLeft", Layout, {60, 32, 400, 500}, {189, 72}},
                      PlaceCase{"PanelsAndTooSmall", Layout, {60, 32, 200, 300}, {60, 32}},
                      PlaceCase{"ScreenOnTheRight", Layout, {1024, 0, 800, 600}, {1024, 122}}),
    [](const auto& info) { return std::string(info.param.name); });

// On Qt's offscreen screen, 800 x 800 pixels: at scale 1 the window stands at its layout's place;
// at scale 2 the screen is 400 x 400 and the window moves in to its left and top, its size kept.
TEST(Window, StandsWhereTheScreenHasRoomForIt) {
    FormRig rig;
    rig.form.show();
    QCoreApplication::processEvents();
    const QScreen* screen = rig.form.screen();
    ASSERT_NE(screen, nullptr);
    const qreal scale = screen->devicePixelRatio();
    ASSERT_EQ(screen->availableGeometry(), QRect(QPoint(0, 0), QSize(800, 800) / scale))
        << "at a scale of " << scale;
    const QPoint expected = scale == 1 ? QPoint(192, 122) : QPoint(129, 0);
    EXPECT_EQ(rig.form.frameGeometry().topLeft(), expected) << "at a scale of " << scale;
    EXPECT_EQ(rig.form.size(), QSize(271, 460));
}

TEST(Window, TabOrderFollowsTheLayout) {
    FormRig rig;
    const char* expected[] = {"ListBox1", "Button1", "Button2", "CheckBox1", "CheckBox2",
                              "Button3",  "Button4", "Button5", "Button6",   "ProgressBar1"};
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
