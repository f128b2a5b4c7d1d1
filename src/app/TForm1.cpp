#include "app/TForm1.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <optional>

#include "app/Announcer.h"
#include "app/CloseRequestWatch.h"
#include "app/OpenFileDialog.h"
#include "app/QtIntervalTimer.h"
#include "app/WindowTitle.h"
#include "app/X11.h"
#include "playlist/FileNamePart.h"

namespace {

constexpr int TimerIntervalMs = 1000;

// How far the loaded line's background goes from the list's toward the selection's colour while
// it plays, and toward the text's while it is paused.
constexpr qreal PlayingShade = 0.3;
constexpr qreal PausedShade = 0.12;

// The window's place and size in the layout, at 96 pixels per inch.
const QRect LayoutGeometry(192, 122, 271, 460);

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, QRect geometry,
                        bool enabled) {
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setEnabled(enabled);
    button->setAutoDefault(false);
    return button;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const char* caption, QRect geometry) {
    auto* box = new QCheckBox(QString::fromLatin1(caption), parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(geometry);
    return box;
}

// Assistive technology sees the window as a window (a frame) named after the program, though its
// title bar stays empty.
QAccessibleInterface* AccessibleWindow(const QString& className, QObject* object) {
    if (className != QLatin1String("QWidget")) return nullptr;
    auto* form = dynamic_cast<TForm1*>(object);
    return form ? new QAccessibleWidget(form, QAccessible::Window) : nullptr;
}

}  // namespace

QPoint PlacedWithin(const QRect& window, const QRect& available) {
    const auto along = [](int start, int length, int areaStart, int areaLength) {
        return std::max(std::min(start, areaStart + areaLength - length), areaStart);
    };
    return {along(window.x(), window.width(), available.x(), available.width()),
            along(window.y(), window.height(), available.y(), available.height())};
}

// "MS Sans Serif" where installed, else Liberation Sans (its widths are Arial's), else the
// system's sans serif. The layout's controls have room for captions of about Arial's width: at
// 11 px "Dodaj datoteku u plejlistu" takes 123 of the 127 pixels inside its button in
// Liberation Sans, 127 in DejaVu Sans Condensed and 141 in DejaVu Sans, which cuts it off.
// Resolved when first drawn, so the font database is not loaded before the window shows.
QFont WindowFont() {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Sans Serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

TForm1::TForm1(PlaylistState& state, RandomGenerator& generator, TForm1Components components,
               const QString& appTitle)
    : MediaPlayer1(std::move(components.mediaPlayer)),
      Timer1(components.timer ? std::move(components.timer)
                              : std::make_unique<QtIntervalTimer>(TimerIntervalMs)),
      OpenDialog1(components.fileChooser ? std::move(components.fileChooser)
                                         : std::make_unique<OpenFileDialog>(this)),
      state_(state),
      generator_(generator),
      errorDisplay_(components.errorDisplay
                        ? std::move(components.errorDisplay)
                        : std::make_unique<MessageBoxErrorDisplay>(this, appTitle)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString());
    [[maybe_unused]] static const bool accessible = [] {
        QAccessible::installFactory(AccessibleWindow);
        return true;
    }();
    setAccessibleName(appTitle);
    setFont(WindowFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    // At the layout's place where the screen has room for it; on a small screen, or one scaled
    // up, only as far in as the screen's free area needs.
    const QScreen* screen = QGuiApplication::screenAt(LayoutGeometry.topLeft());
    if (!screen) screen = QGuiApplication::primaryScreen();
    move(screen ? PlacedWithin(LayoutGeometry, screen->availableGeometry())
                : LayoutGeometry.topLeft());
    resize(LayoutGeometry.size());
    BuildControls();
    BindEvents();
    new CloseRequestWatch(this);  // a close request ends the program even under a modal box
}

TForm1::~TForm1() {
    // The player closes its device first, so no notification reaches a half-destroyed window.
    if (MediaPlayer1) {
        MediaPlayer1->OnNotify = nullptr;
        MediaPlayer1->OnOpened = nullptr;
    }
    MediaPlayer1.reset();
    Timer1.reset();
}

void TForm1::BuildControls() {
    GroupBox1 = new QGroupBox(this);
    // Setting a group box title measures it, which loads the font database (~10 ms); done from
    // the event loop, after the window is mapped, so that the window shows at once.
    QMetaObject::invokeMethod(
        this, [this] { GroupBox1->setTitle(QStringLiteral(" Playlist ")); }, Qt::QueuedConnection);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(16, 8, 233, 281);
    ListBox1 = new QListWidget(GroupBox1);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setGeometry(8, 16, 217, 257);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setSortingEnabled(false);
    ListBox1->setUniformItemSizes(true);
    ListBox1->setAccessibleName(QStringLiteral("Playlist"));
    // No line is current until the user picks one: tabbing in then leaves it so, and the first
    // Down goes to the first line rather than past it.
    ListBox1->setCurrentIndex(QModelIndex());

    Button1 = MakeButton(this, "Button1", "Dodaj datoteku u plejlistu", {16, 416, 129, 25}, true);
    // The widest caption comes within 2 px of its frame: 3 % tighter letter spacing gives it 4
    // px of room on either side, the rest of its font inherited from the window.
    QFont tighter;
    tighter.setLetterSpacing(QFont::PercentageSpacing, 97);
    Button1->setFont(tighter);
    Button2 = MakeButton(this, "Button2", "Izadji", {152, 416, 97, 25}, true);
    CheckBox1 = MakeCheckBox(this, "CheckBox1", "Koristi slucajni izbor", {16, 336, 169, 17});
    CheckBox2 = MakeCheckBox(this, "CheckBox2", "Ponavljaj", {16, 360, 169, 17});
    Button3 = MakeButton(this, "Button3", "Play", {19, 295, 57, 25}, false);
    Button4 = MakeButton(this, "Button4", "Pause", {75, 295, 57, 25}, false);
    Button5 = MakeButton(this, "Button5", "Stop", {131, 295, 57, 25}, false);
    Button6 = MakeButton(this, "Button6", "Next", {187, 295, 57, 25}, false);
    ProgressBar1 = new PositionBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(16, 392, 233, 9);
    ProgressBar1->setAccessibleName(QStringLiteral("Position"));

    announcer_ = new Announcer(this);

    QWidget* tabOrder[] = {ListBox1, Button1, Button2, CheckBox1, CheckBox2,
                           Button3,  Button4, Button5, Button6,   ProgressBar1};
    for (size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

void TForm1::BindEvents() {
    const std::pair<QPushButton*, void (TForm1::*)()> buttons[] = {
        {Button1, &TForm1::Button1Click}, {Button2, &TForm1::Button2Click},
        {Button3, &TForm1::Button3Click}, {Button4, &TForm1::Button4Click},
        {Button5, &TForm1::Button5Click}, {Button6, &TForm1::Button6Click},
    };
    for (auto [button, handler] : buttons) {
        connect(button, &QPushButton::clicked, this, [this, handler] { RunEvent(handler); });
    }
    // Every change of a check box, not only a click: assistive technology toggles it without one.
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { RunEvent(&TForm1::CheckBox1Click); });
    connect(CheckBox2, &QCheckBox::toggled, this, [this] { RunEvent(&TForm1::CheckBox2Click); });
    // The list's commands: Enter or a double-click, Delete, and its menu.
    connect(ListBox1, &QListWidget::itemActivated, this,
            [this] { RunEvent(&TForm1::PlayLineClick); });
    ListBox1->installEventFilter(this);
    ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListBox1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& where) { ShowListMenu(where, false); });
    ProgressBar1->OnMouseDown = [this](int x) { Guarded([&] { ProgressBar1MouseDown(x); }); };
    // The keys and assistive technology: the new place is said, as a time.
    ProgressBar1->OnJumpTo = [this](int32_t position) {
        Guarded([&] { JumpTo(position); });
        announcer_->Say(ProgressBar1->ValueText());
    };
    // A track that starts is said as what plays; the same one from its start again (repeat, a
    // list of one), as its new place.
    ProgressBar1->OnJumpToEnd = [this] {
        const std::pair<int, QString> before{markedEntry_, markedState_};
        Guarded([this] { JumpToEnd(); });
        if (std::pair{markedEntry_, markedState_} == before)
            announcer_->Say(ProgressBar1->ValueText());
    };
    Timer1->OnTimer = [this] { RunEvent(&TForm1::Timer1Timer); };
    if (MediaPlayer1) {
        MediaPlayer1->OnNotify = [this](NotifyResult result) {
            Guarded([&] { NotifyProc(result); });
        };
        MediaPlayer1->OnOpened = [this](const EMCIDeviceError* failure) {
            Guarded([&] { OpenedProc(failure); });
        };
    }
}

template <typename Handler>
void TForm1::Guarded(Handler&& handler) {
    if (handlerDepth_ > 0) ++nestedHandlerEntries_;
    ++handlerDepth_;
    ++eventDepth_;
    std::optional<QString> error;
    try {
        handler();
    } catch (const std::exception& raised) {
        error = QString::fromUtf8(raised.what());
    } catch (...) {
        error = QStringLiteral("Unknown error code");
    }
    --handlerDepth_;
    TellPlayerWhatComesNext();
    // What the event did and what now plays, in one announcement: the second would cut the
    // first off. What it did to the list waits for the window to be active again.
    announcer_->Hold();
    announcer_->SayWhenActive(std::exchange(confirmation_, {}));
    ShowPlayingTrack();
    announcer_->Flush();
    emit EventEnded();
    if (error) ShowError(*error);
    --eventDepth_;
    // Files that came while the dialog or an error box was open go in now, after the event.
    if (eventDepth_ == 0 && !waitingFiles_.empty()) {
        QMetaObject::invokeMethod(
            this, [this] { DeliverWaitingFiles(); }, Qt::QueuedConnection);
    }
}

void TForm1::ShowError(const QString& message) {
    // A handler that fails under an open box (a track's end, a tick, a file that arrived) waits
    // for its OK; the same message twice is shown once.
    if (!waitingErrors_.contains(message)) waitingErrors_.push_back(message);
    if (errorBoxOpen_) return;
    errorBoxOpen_ = true;
    while (!waitingErrors_.isEmpty()) errorDisplay_->ShowError(waitingErrors_.takeFirst());
    errorBoxOpen_ = false;
}

void TForm1::RunEvent(void (TForm1::*handler)()) {
    Guarded([&] { (this->*handler)(); });
}

void TForm1::RunEvent(const std::function<void()>& handler) { Guarded(handler); }

void TForm1::Button2Click() { QCoreApplication::quit(); }

void TForm1::OpenFiles(OutsideFiles files) {
    if (files.empty()) return;
    waitingFiles_.Append(files);
    DeliverWaitingFiles();
}

bool TForm1::ModalWindowOpen() const {
    return eventDepth_ > 0 || QApplication::activeModalWidget();
}

void TForm1::DeliverWaitingFiles() {
    // Handlers must not run within handlers, nor under a modal window.
    if (ModalWindowOpen()) return;
    while (!waitingFiles_.empty()) AddFilesFromOutside(std::exchange(waitingFiles_, {}));
    fullToldThisBurst_ = false;
}

void TForm1::ShowListMenu(const QPoint& where, bool fromKeyboard) {
    // The line under the pointer (a right click has made it the current one); from the keyboard,
    // the current line.
    const bool onLine = ListBox1->currentRow() >= 0;
    QMenu menu(this);
    const std::pair<const char*, void (TForm1::*)()> items[] = {
        {"Pusti", &TForm1::PlayLineClick},
        {"Ukloni", &TForm1::RemoveLineClick},
        {"Ukloni sve", &TForm1::RemoveAllClick},
    };
    for (auto [caption, handler] : items) {
        QAction* action = menu.addAction(QString::fromLatin1(caption));
        action->setEnabled(handler == &TForm1::RemoveAllClick ? state_.TrackCount > 0 : onLine);
    }
    if (fromKeyboard) {
        // Once it shows: the item is said as it becomes the active one. "Pusti" only: with no
        // current line that leaves "Ukloni sve", which a lone Enter must not run.
        QTimer::singleShot(0, &menu, [&menu] {
            QAction* first = menu.actions().front();
            if (first->isEnabled()) menu.setActiveAction(first);
        });
    }
    // The command runs once the menu has closed, as a button's does after its click.
    const QAction* chosen = menu.exec(ListBox1->viewport()->mapToGlobal(where));
    const qsizetype index = menu.actions().indexOf(chosen);
    if (index >= 0) RunEvent(items[index].second);
}

void TForm1::ShowPlayingTrack() {
    const PlayerMode mode = MediaPlayer1 ? MediaPlayer1->GetMode() : PlayerMode::NotReady;
    // The loaded track's line in bold, playing, paused or stopped: the one that Play plays.
    const int bold = mode == PlayerMode::NotReady ? -1 : loadedEntry_;
    if (bold != boldEntry_ || mode != boldMode_) {
        if (QListWidgetItem* line = ListBox1->item(boldEntry_)) {
            line->setData(Qt::FontRole, {});
            line->setData(Qt::BackgroundRole, {});
        }
        if (QListWidgetItem* line = ListBox1->item(bold)) DrawLoadedLine(*line, mode);
        boldEntry_ = bold;
        boldMode_ = mode;
    }
    QString playState;
    if (mode == PlayerMode::Playing) playState = QStringLiteral("playing");
    if (mode == PlayerMode::Paused) playState = QStringLiteral("paused");
    const int marked = playState.isEmpty() ? -1 : loadedEntry_;
    if (marked != markedEntry_ || playState != markedState_) {
        const int before = markedEntry_;
        markedEntry_ = marked;
        markedState_ = playState;
        for (int row : {before, marked}) {
            QListWidgetItem* line = ListBox1->item(row);
            if (!line) continue;
            // The line's own text, and after it the state where it is the loaded track's.
            line->setData(
                Qt::AccessibleTextRole,
                row == marked ? line->text() + QStringLiteral(", ") + playState : QVariant());
            if (QAccessible::isActive()) {
                QAccessibleEvent changed(ListBox1, QAccessible::NameChanged);
                changed.setChild(row);
                QAccessible::updateAccessibility(&changed);
            }
        }
        // Said once, wherever the focus is: "two.wav, playing".
        if (const QListWidgetItem* line = ListBox1->item(marked))
            announcer_->Say(line->text() + QStringLiteral(", ") + playState);
    }
    const QListWidgetItem* loaded = ListBox1->item(loadedEntry_);
    const QString track = loaded ? loaded->text() : QString();
    if (ProgressBar1->accessibleDescription() != track)
        ProgressBar1->setAccessibleDescription(track);
}

void TForm1::DrawLoadedLine(QListWidgetItem& line, PlayerMode mode) const {
    // While it plays, on a pale shade of the selection's colour, so that it stands out without
    // being taken for the selection; paused, in italics on a pale grey. The text and the line's
    // size stay.
    QFont font = ListBox1->font();
    font.setBold(true);
    font.setItalic(mode == PlayerMode::Paused);
    line.setFont(font);
    const QPalette& palette = ListBox1->palette();
    const auto shade = [&palette](QPalette::ColorRole toward, qreal share) {
        const QColor base = palette.color(QPalette::Base), other = palette.color(toward);
        return QColor::fromRgbF(base.redF() + share * (other.redF() - base.redF()),
                                base.greenF() + share * (other.greenF() - base.greenF()),
                                base.blueF() + share * (other.blueF() - base.blueF()));
    };
    if (mode == PlayerMode::Playing)
        line.setBackground(shade(QPalette::Highlight, PlayingShade));
    else if (mode == PlayerMode::Paused)
        line.setBackground(shade(QPalette::Text, PausedShade));
    else
        line.setData(Qt::BackgroundRole, {});
}

bool TForm1::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate && !activated_) {
        activated_ = true;
        Guarded([this] { FormActivate(); });
    } else if (event->type() == QEvent::Show && !activated_ && X11Connection()) {
        ClearTitleSeenByWindowManager(*this);
        // A bare X server has no window manager to activate the window: ask for it ourselves.
        // A Wayland compositor activates a new window itself, and lets no client do it.
        QTimer::singleShot(0, this, [this] {
            if (!activated_) activateWindow();
        });
    }
    return QWidget::event(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched != ListBox1) return QWidget::eventFilter(watched, event);
    // The menu from the keyboard: the Menu key (which the platform turns into this event) or
    // Shift+F10, at the current line.
    bool menuKey = event->type() == QEvent::ContextMenu &&
                   static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard;
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Delete)) {
            RunEvent(&TForm1::RemoveLineClick);
            return true;
        }
        menuKey = key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier;
    }
    if (menuKey) {
        const QListWidgetItem* line = ListBox1->currentItem();
        ShowListMenu(line ? ListBox1->visualItemRect(line).center() : QPoint(), true);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::RaiseOpenError(const std::string& path, const EMCIDeviceError& error) {
    const QString name = FileNamePart(QFile::decodeName(QByteArray::fromStdString(path)));
    throw EMCIDeviceError(
        OpenErrorText(name, QString::fromUtf8(error.what())).toUtf8().toStdString(),
        error.Detail());
}

void TForm1::closeEvent(QCloseEvent* event) {
    event->accept();
    QCoreApplication::quit();
}
